#pragma once

#include "ai/ChatExchange.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// Reading services' answers: JSON parsing with readable errors, the service's own error message, and
// the chat-completions reply shape.
namespace ChatReplies {

AppError chatError(const QString& message);

Result<QJsonDocument> parseJson(const QByteArray& body);

// message, followed by the error text the service put in its body, when it put one there.
QString withServiceMessage(const QString& message, const QByteArray& body);

// "choices"[0]."message"."content"; any other shape fails with "Invalid response from <service>".
ChatExchange::ReplyReader choicesReader(const QString& service);

} // namespace ChatReplies
