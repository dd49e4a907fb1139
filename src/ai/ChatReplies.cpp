/*
 * Extracts the answer text from a service's JSON body, or builds an error that quotes the service
 * where it can. choicesReader returns a function that ChatExchange calls once a reply has arrived.
 * It looks only at the body's shape and not at the HTTP status, so an error body fails for lack of
 * a text answer.
 */
#include "ai/ChatReplies.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ChatReplies {
namespace {

// The usual places: {"error": "text"}, {"error": {"message": "text"}}, {"message": "text"}, or a
// list holding one of those (Gemini answers some failures that way).
QString serviceMessage(const QJsonValue& value)
{
    // Only the first element is looked at; an empty list gives an undefined value, which ends as
    // an empty string.
    if (value.isArray())
        return serviceMessage(value.toArray().at(0));
    const QJsonObject object = value.toObject();
    const QJsonValue error = object.value("error");
    if (error.isString())
        return error.toString();
    if (error.toObject().value("message").isString())
        return error.toObject().value("message").toString();
    return object.value("message").toString();
}

} // namespace

AppError chatError(const QString& message)
{
    return AppError{"AIChat", -1, message, {}};
}

Result<QJsonDocument> parseJson(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return chatError("The service's answer is not valid JSON (" + parseError.errorString() + " at byte "
                         + QString::number(parseError.offset) + ").");
    return document;
}

QString withServiceMessage(const QString& message, const QByteArray& body)
{
    // A body that is not JSON parses to a null document, whose empty object yields no service
    // text, so the message is returned unchanged.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QString fromService = serviceMessage(document.isArray() ? QJsonValue(document.array())
                                                                  : QJsonValue(document.object()));
    return fromService.isEmpty() ? message : message + ": " + fromService;
}

ChatExchange::ReplyReader choicesReader(const QString& service)
{
    return [service](const ChatHttpReply& reply) -> Result<QString> {
        Result<QJsonDocument> parsed = parseJson(reply.body);
        if (!parsed)
            return parsed.error();
        const QJsonArray choices = parsed.value().object().value("choices").toArray();
        // Qt's JSON lookups give undefined or empty values for missing members, so the single
        // isString test below catches a gap at any level.
        const QJsonValue content = choices.at(0).toObject().value("message").toObject().value("content");
        if (!content.isString())
            return chatError(withServiceMessage("Invalid response from " + service, reply.body));
        return content.toString();
    };
}

} // namespace ChatReplies
