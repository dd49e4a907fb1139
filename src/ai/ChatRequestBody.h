#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class AIChatVM;

// The parts of a chat request every remote service gets: the document prompt with the transcript,
// the latest history, then the user's message.
namespace ChatRequestBody {

// The fixed text that opens every request; the transcript follows it directly.
QString documentPrompt();

// Chat-completions "messages": the system message, the history context, the user message.
QJsonArray chatMessages(const AIChatVM& chat, const QString& text);

// The chat-completions body: "model", "messages" and, unless left out, "temperature" 0.7.
QJsonObject chatCompletions(const AIChatVM& chat, const QString& text, bool withTemperature = true);

// Gemini "contents": the document as the first user turn, the history context with "assistant"
// spoken as "model", then the user's turn.
QJsonArray geminiContents(const AIChatVM& chat, const QString& text);

} // namespace ChatRequestBody
