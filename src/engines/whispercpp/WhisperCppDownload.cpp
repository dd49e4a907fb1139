#include "engines/whispercpp/WhisperCppDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace {

// 0x67676d6c as a little-endian uint32.
const QByteArray kGgmlMagic("lmgg", 4);

AppError downloadError(int code, const QString& description)
{
    return AppError{"WhisperCppDownload", code, description, {}};
}

} // namespace

WhisperCppDownload::WhisperCppDownload(QNetworkAccessManager& network, QUrl source, QString destination,
                                       QObject* parent)
    : QObject(parent), m_network(network), m_source(std::move(source)), m_destination(std::move(destination))
{
}

WhisperCppDownload::~WhisperCppDownload()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
    delete m_reply;
}

void WhisperCppDownload::start()
{
    m_file = std::make_unique<QSaveFile>(m_destination);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString reason = m_file->errorString();
        m_file.reset();
        emit saveFailed(downloadError(2, QString("Cannot write \"%1\": %2").arg(m_destination, reason)));
        return;
    }
    m_reply = m_network.get(QNetworkRequest(m_source));
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total > 0)
            emit progressed(double(received) / double(total));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &WhisperCppDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &WhisperCppDownload::finish);
}

void WhisperCppDownload::receive()
{
    const QByteArray chunk = m_reply->readAll();
    if (m_head.size() < kGgmlMagic.size())
        m_head += chunk.left(kGgmlMagic.size() - m_head.size());
    m_file->write(chunk);
}

void WhisperCppDownload::finish()
{
    receive();
    const Status failure = transferFailure();
    m_reply->deleteLater();
    m_reply = nullptr;
    if (failure) {
        m_file.reset();
        emit failed(*failure);
        return;
    }
    if (!m_file->commit()) {
        const QString reason = m_file->errorString();
        m_file.reset();
        emit saveFailed(downloadError(3, QString("Cannot replace \"%1\": %2").arg(m_destination, reason)));
        return;
    }
    m_file.reset();
    emit succeeded();
}

Status WhisperCppDownload::transferFailure() const
{
    if (m_reply->error() != QNetworkReply::NoError)
        return downloadError(4, m_reply->errorString());
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return downloadError(5, QString("%1 answered with HTTP status %2").arg(m_source.toString()).arg(status));
    if (m_head != kGgmlMagic)
        return downloadError(6, QString("%1 is not a ggml model file").arg(m_source.toString()));
    return std::nullopt;
}
