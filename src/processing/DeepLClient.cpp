/*
 * Sends texts to DeepL in one form-encoded POST and turns the answer into a list of translations
 * or an error. translate() starts the request and returns; when the reply finishes, readReply()
 * checks the transport, the HTTP status, the JSON and the count in turn, and its result goes to
 * the completion. The latest reply is remembered so that abort() can reach it.
 */
#include "processing/DeepLClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

constexpr int timeoutMs = 60000;

AppError deepLError(const QString& description)
{
    return AppError{"DeepL", -1, description, {}};
}

} // namespace

DeepLClient::DeepLClient(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

// Every value is percent-encoded, so "&", "=" and "+" in a text (or a code) stay inside their field.
QByteArray DeepLClient::formBody(const QStringList& texts, const std::optional<QString>& source, const QString& target)
{
    // Texts "a&b" and "c" with target DE and no source give text=a%26b&text=c&target_lang=DE. The
    // repeated field keeps the order of the texts.
    QByteArrayList fields;
    for (const QString& text : texts)
        fields.append("text=" + QUrl::toPercentEncoding(text));
    if (source)
        fields.append("source_lang=" + QUrl::toPercentEncoding(*source));
    fields.append("target_lang=" + QUrl::toPercentEncoding(target));
    return fields.join('&');
}

void DeepLClient::translate(const QUrl& endpoint, const QString& apiKey, const QStringList& texts,
                            const std::optional<QString>& source, const QString& target, Completion done)
{
    QNetworkRequest request(endpoint);
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("Authorization", "DeepL-Auth-Key " + apiKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = m_network->post(request, formBody(texts, source, target));
    // A second translate() replaces this pointer, after which abort() no longer reaches the
    // earlier request.
    m_reply = reply;
    // With this as context, the lambda does not run once the client is destroyed. deleteLater()
    // frees the reply on a later turn of the event loop, so readReply() can still use it.
    connect(reply, &QNetworkReply::finished, this, [reply, expected = texts.size(), done = std::move(done)] {
        reply->deleteLater();
        done(readReply(*reply, expected));
    });
}

void DeepLClient::abort()
{
    // The pointer clears itself when the reply is deleted, so a call after the end does nothing.
    // Aborting a running reply emits finished, so done may run before abort() returns.
    if (m_reply)
        m_reply->abort();
}

Result<QStringList> DeepLClient::readReply(QNetworkReply& reply, qsizetype expected)
{
    // There is no status when no HTTP answer came, for example when the host could not be reached;
    // the network error then says why.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return deepLError(reply.errorString());
    if (status.toInt() != 200)
        return deepLError(statusMessage(status.toInt()));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.readAll(), &parseError);
    // A document that is not an object yields an empty one here, and so fails the array test
    // below.
    const QJsonValue translations = document.object().value("translations");
    if (parseError.error != QJsonParseError::NoError || !translations.isArray())
        return deepLError("The DeepL reply could not be read: it holds no list of translations.");
    QStringList texts;
    for (const QJsonValue& entry : translations.toArray()) {
        const QJsonObject translation = entry.toObject();
        if (!translation.value("text").isString() || !translation.value("detected_source_language").isString())
            return deepLError("The DeepL reply could not be read: a translation lacks its text or language.");
        texts.append(translation.value("text").toString());
    }
    // Callers can match translations to texts only by position, so a list of another length is
    // refused whole.
    if (texts.size() != expected)
        return deepLError(QString("The DeepL reply could not be read: it holds %1 translations for %2 texts.")
                              .arg(texts.size())
                              .arg(expected));
    return texts;
}

QString DeepLClient::statusMessage(int status)
{
    switch (status) {
    case 403:
        return "DeepL refused the API key (HTTP 403). Check the key and the plan in the translation settings.";
    case 456:
        return "The DeepL character quota of this key is used up (HTTP 456).";
    case 429:
        return "DeepL received too many requests (HTTP 429). Try again in a moment.";
    default:
        return QString("The DeepL service answered with HTTP status %1.").arg(status);
    }
}
