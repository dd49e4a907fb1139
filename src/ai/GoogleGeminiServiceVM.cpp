/*
 * Sends a chat question to Gemini's generateContent and reads the first text part of the answer.
 * sendChatRequest settles the chat, the instance and the address before it builds the request, so
 * those failures are reported without any network traffic. ChatExchange::run then takes over, with
 * readGeminiReply as its reader.
 */
#include "ai/GoogleGeminiServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatExchange.h"
#include "ai/ChatReplies.h"
#include "ai/ChatRequestBody.h"
#include "model/AIServiceInstance.h"
#include "model/TranscribeJob.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

Result<QString> readGeminiReply(const ChatHttpReply& reply)
{
    Result<QJsonDocument> parsed = ChatReplies::parseJson(reply.body);
    if (!parsed)
        return parsed.error();
    // Only the first candidate and its first part are used. A missing level yields an empty
    // object, so an error body or an empty list ends at the isString test.
    const QJsonObject candidate = parsed.value().object().value("candidates").toArray().at(0).toObject();
    const QJsonValue text = candidate.value("content").toObject().value("parts").toArray().at(0).toObject().value("text");
    if (!text.isString())
        return ChatReplies::chatError(ChatReplies::withServiceMessage("Invalid response from Gemini", reply.body));
    return text.toString();
}

} // namespace

GoogleGeminiServiceVM::GoogleGeminiServiceVM(TranscribeJob* job, AIChatVM* chat, const QString& modelsBase,
                                             QObject* parent)
    : QObject(parent), m_job(job), m_chat(chat), m_modelsBase(modelsBase)
{
}

void GoogleGeminiServiceVM::sendChatRequest(const QString& text, Completion done)
{
    // Without a chat there is nowhere to show an error, so this case only reports false.
    if (!m_chat)
        return done(false);
    const AIServiceInstance* instance = m_chat->selectedInstance();
    if (!instance)
        return ChatExchange::fail(*m_chat, "No AI instance selected", done);
    // The model name is part of the path: for a model "m1" the address ends in
    // "models/m1:generateContent".
    const std::optional<QUrl> url = ChatEndpoints::parse(m_modelsBase + instance->model() + ":generateContent");
    if (!url)
        return ChatExchange::fail(*m_chat, "Invalid endpoint URL", done);
    ChatHttpRequest request;
    request.url = *url;
    request.headers = {{"Content-Type", "application/json"}, {"X-goog-api-key", instance->apiKey().toUtf8()}};
    // The flag, not the header's name, is what makes the transport's refusal check apply to the
    // key.
    request.carriesCredential = true;
    request.body = QJsonObject{{"contents", ChatRequestBody::geminiContents(*m_chat, text)},
                               {"generationConfig", QJsonObject{{"temperature", 0.7}}}};
    ChatExchange::run(m_transport, *m_chat, request, text, readGeminiReply, std::move(done));
}
