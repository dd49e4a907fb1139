/*
 * Asks an Ollama server one question and reads the whole answer from a single JSON document.
 * sendChatRequest checks the address, switches streaming off and leaves the exchange to
 * ChatExchange::run, which is given readOllamaReply to turn the reply into text or an error.
 */
#include "ai/OllamaServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatEndpoints.h"
#include "ai/ChatExchange.h"
#include "ai/ChatReplies.h"
#include "ai/ChatRequestBody.h"
#include "model/AIServiceInstance.h"
#include "model/Console.h"
#include "model/TranscribeJob.h"

#include <QJsonObject>

namespace {

// The answer is about a private transcript and the log is a file on disk: only its size is printed.
Result<QString> readOllamaReply(const ChatHttpReply& reply)
{
    printLine(QString("Ollama Response: HTTP %1, %2 bytes").arg(*reply.status).arg(reply.body.size()));
    Result<QJsonDocument> parsed = ChatReplies::parseJson(reply.body);
    if (!parsed)
        return parsed.error();
    // Looking up a missing key gives an undefined value or an empty object, so one check covers
    // every wrong shape: {"message":{"content":"Hi"}} gives Hi, while {"error":"x"} ends in the
    // branch below.
    const QJsonValue content = parsed.value().object().value("message").toObject().value("content");
    if (!content.isString())
        return ChatReplies::chatError(ChatReplies::withServiceMessage("Invalid response from Ollama", reply.body));
    return content.toString();
}

} // namespace

OllamaServiceVM::OllamaServiceVM(TranscribeJob* job, AIChatVM* chat, QObject* parent)
    : QObject(parent), m_job(job), m_chat(chat)
{
}

void OllamaServiceVM::sendChatRequest(const QString& text, const QString& endpoint, Completion done)
{
    if (!m_chat || !m_chat->selectedInstance())
        return done(false);
    const Result<QUrl> url = ChatEndpoints::checked(endpoint);
    if (!url)
        return ChatExchange::fail(*m_chat, url.error().localizedDescription(), done);
    ChatHttpRequest request;
    request.url = url.value();
    request.headers = {{"Content-Type", "application/json"}};
    request.timeoutMs = 120000;
    QJsonObject body = ChatRequestBody::chatCompletions(*m_chat, text, false);
    // insert replaces an existing stream entry, so this value wins whatever the shared body holds.
    body.insert("stream", false);
    request.body = body;
    ChatExchange::run(m_transport, *m_chat, request, text, readOllamaReply, std::move(done));
}
