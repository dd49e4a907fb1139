/*
 * Builds the JSON bodies for the chat-completions and Gemini formats from the chat's transcript,
 * history context and new question. Both put the document first and the question last, with the
 * history in its own order between them. The chat is only read here; recording the question and
 * its answer happens after a reply.
 */
#include "ai/ChatRequestBody.h"

#include "ai/AIChatVM.h"
#include "model/AIServiceInstance.h"

#include <QJsonObject>

namespace ChatRequestBody {
namespace {

QJsonObject chatMessage(const QString& role, const QString& content)
{
    return {{"role", role}, {"content", content}};
}

QJsonObject geminiContent(const QString& role, const QString& text)
{
    return {{"role", role}, {"parts", QJsonArray{QJsonObject{{"text", text}}}}};
}

} // namespace

QString documentPrompt()
{
    return "You are given a document. The user will ask questions or request tasks related to this document, \n"
           "such as summarization, bullet-point highlights, explanations, or answers to specific queries. \n"
           "The document content is: ";
}

QJsonArray chatMessages(const AIChatVM& chat, const QString& text)
{
    QJsonArray messages{chatMessage("system", documentPrompt() + chat.transcriptText())};
    for (const ChatHistoryEntry& entry : chat.historyContext())
        messages.append(chatMessage(entry.value("role"), entry.value("content")));
    messages.append(chatMessage("user", text));
    return messages;
}

QJsonObject chatCompletions(const AIChatVM& chat, const QString& text, bool withTemperature)
{
    // The selected instance is dereferenced unchecked, so callers must make sure one is selected.
    QJsonObject body{{"model", chat.selectedInstance()->model()}, {"messages", chatMessages(chat, text)}};
    if (withTemperature)
        body.insert("temperature", 0.7);
    return body;
}

QJsonArray geminiContents(const AIChatVM& chat, const QString& text)
{
    // The document travels as an ordinary user turn here, where chatMessages uses a system
    // message.
    QJsonArray contents{geminiContent("user", documentPrompt() + chat.transcriptText())};
    for (const ChatHistoryEntry& entry : chat.historyContext()) {
        // Incomplete entries are left out, whereas chatMessages would send the missing part as an
        // empty string.
        if (!entry.contains("role") || !entry.contains("content"))
            continue;
        // Any role other than "assistant" is sent as "user".
        contents.append(geminiContent(entry.value("role") == "assistant" ? "model" : "user", entry.value("content")));
    }
    contents.append(geminiContent("user", text));
    return contents;
}

} // namespace ChatRequestBody
