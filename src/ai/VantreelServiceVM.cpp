/*
 * Sends a question to the AI proxy under an authorization code and decodes the answer strictly. A
 * request needs a chat with a selected instance and a code set beforehand; lacking either, it ends
 * before anything is sent. ChatExchange::run gets readProxyReply, which checks the HTTP status,
 * parses the JSON and passes the document to decodeFirstChoice.
 */
#include "ai/VantreelServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatExchange.h"
#include "ai/ChatReplies.h"
#include "ai/ChatRequestBody.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Decodes strictly: every choice needs a message with a string role and a string content.
Result<QString> decodeFirstChoice(const QJsonDocument& document)
{
    const QJsonValue choices = document.object().value("choices");
    // object() of a document that is no object is empty, so choices is merely undefined then and
    // both cases share one error.
    if (!document.isObject() || !choices.isArray())
        return ChatReplies::chatError("The proxy's answer could not be read: it has no list of choices.");
    // Every choice is checked although the first alone is returned: with two choices, a second one
    // without a role refuses the whole answer.
    for (const QJsonValue& choice : choices.toArray()) {
        const QJsonObject message = choice.toObject().value("message").toObject();
        if (!message.value("role").isString() || !message.value("content").isString())
            return ChatReplies::chatError(
                "The proxy's answer could not be read: a choice lacks its message role or content.");
    }
    // An empty list passes the loop unchecked, and at(0) below needs an element.
    if (choices.toArray().isEmpty())
        return ChatReplies::chatError("No choices in response.");
    return choices.toArray().at(0).toObject().value("message").toObject().value("content").toString();
}

Result<QString> readProxyReply(const ChatHttpReply& reply)
{
    // Only 200 to 299 count as success; a 404 becomes an error carrying the body as text.
    if (*reply.status < 200 || *reply.status > 299)
        return ChatReplies::chatError("HTTP Error: " + QString::number(*reply.status)
                                      + ". Body: " + QString::fromUtf8(reply.body));
    Result<QJsonDocument> parsed = ChatReplies::parseJson(reply.body);
    if (!parsed)
        return parsed.error();
    return decodeFirstChoice(parsed.value());
}

} // namespace

VantreelServiceVM::VantreelServiceVM(AIChatVM* chat, const QString& endpoint, QObject* parent)
    : QObject(parent), m_chat(chat), m_endpoint(endpoint)
{
}

void VantreelServiceVM::sendChatRequest(const QString& text, Completion done)
{
    if (!m_chat || !m_chat->selectedInstance())
        return done(false);
    if (!m_authorizationCode)
        return ChatExchange::fail(*m_chat, "Vantreel authorization code not available. Please request it first.", done);
    ChatHttpRequest request;
    request.url = QUrl(m_endpoint);
    request.headers = {{"accept", "application/json"},
                       {"OpenAIPath", "v1/chat/completions"},
                       {"content-type", "application/json"},
                       {"authorization", "Bearer " + m_authorizationCode->toUtf8()}};
    request.carriesCredential = true;
    request.body = ChatRequestBody::chatCompletions(*m_chat, text, false);
    ChatExchange::run(m_transport, *m_chat, request, text, readProxyReply, std::move(done));
}
