#pragma once

#include "model/Result.h"

#include <QString>
#include <QUrl>

#include <optional>

// Where the chat services listen, and the check every configured address goes through.
namespace ChatEndpoints {

inline const QString openAIChatCompletions = "https://api.openai.com/v1/chat/completions";
inline const QString deepSeekChatCompletions = "https://api.deepseek.com/v1/chat/completions";
inline const QString geminiModels = "https://generativelanguage.googleapis.com/v1beta/models/";
inline const QString vantreelProxy = "https://api.vantreel.com/resource/v1/ai/openai";
inline const QString ollamaLocalChat = "http://localhost:11434/api/chat";

// The fixed service addresses the chat panel sends to; tests point them at a local server.
struct Fixed {
    QString openAI = openAIChatCompletions;
    QString deepSeek = deepSeekChatCompletions;
    QString geminiModels = ChatEndpoints::geminiModels;
    QString vantreel = vantreelProxy;
};

// The address as a URL when it is a complete http or https address without stray characters.
std::optional<QUrl> parse(const QString& text);

// A configured endpoint (with a path appended) as a URL, or "Invalid endpoint path" when it is empty
// and "Invalid endpoint URL" when it does not parse.
Result<QUrl> checked(const QString& endpoint, const QString& suffix = {});

// The Ollama chat address of a configured server address, or the local one when none is set.
QString ollamaChat(const QString& serverUrl);

} // namespace ChatEndpoints
