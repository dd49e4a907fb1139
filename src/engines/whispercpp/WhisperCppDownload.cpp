#include "engines/whispercpp/WhisperCppDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>

namespace {

// 0x67676d6c as a little-endian uint32.
const QByteArray kGgmlMagic("lmgg", 4);

AppError downloadError(int code, const QString& description)
{
    return AppError{"WhisperCppDownload", code, description, {}};
}

} // namespace

WhisperCppDownload::WhisperCppDownload(QNetworkAccessManager& network, Scheduler& scheduler, Transfer transfer,
                                       QObject* parent)
    : QObject(parent), m_network(network), m_scheduler(scheduler), m_transfer(std::move(transfer))
{
}

WhisperCppDownload::~WhisperCppDownload()
{
    dropReply();
}

void WhisperCppDownload::start()
{
    m_file = std::make_unique<QSaveFile>(m_transfer.destination);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString reason = m_file->errorString();
        m_file.reset();
        emit saveFailed(downloadError(2, QString("Cannot write \"%1\": %2").arg(m_transfer.destination, reason)));
        return;
    }
    m_reply = m_network.get(QNetworkRequest(m_transfer.source));
    connect(m_reply, &QNetworkReply::readyRead, this, &WhisperCppDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &WhisperCppDownload::finish);
    m_lastActivity = m_scheduler.now();
    watchIdle(m_transfer.idleTimeout);
}

void WhisperCppDownload::receive()
{
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    m_lastActivity = m_scheduler.now();
    if (m_head.size() < kGgmlMagic.size())
        m_head += chunk.left(kGgmlMagic.size() - m_head.size());
    m_file->write(chunk);
    m_received += chunk.size();
    reportProgress();
}

// Reported from the bytes themselves, in steps of a thousandth: the reply's own progress signal is held
// back for its first 100 ms, so a transfer that stalls early would show none.
void WhisperCppDownload::reportProgress()
{
    const qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (total <= 0)
        return;
    const int permille = int(std::min<qint64>(m_received * 1000 / total, 1000));
    if (permille <= m_reportedPermille)
        return;
    m_reportedPermille = permille;
    emit progressed(std::min(1.0, double(m_received) / double(total)));
}

void WhisperCppDownload::finish()
{
    receive();
    const Status failure = transferFailure();
    dropReply();
    if (failure) {
        m_file.reset();
        emit failed(*failure);
        return;
    }
    if (!m_file->commit()) {
        const QString reason = m_file->errorString();
        m_file.reset();
        emit saveFailed(downloadError(3, QString("Cannot replace \"%1\": %2").arg(m_transfer.destination, reason)));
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
    const QString source = m_transfer.source.toString();
    if (status < 200 || status > 299)
        return downloadError(5, QString("%1 answered with HTTP status %2").arg(source).arg(status));
    if (m_head != kGgmlMagic)
        return downloadError(6, QString("%1 is not a ggml model file").arg(source));
    return std::nullopt;
}

// Checks are spaced by the time left until the timeout, not rescheduled for every chunk.
void WhisperCppDownload::watchIdle(std::chrono::milliseconds wait)
{
    m_idleCheck = m_scheduler.schedule(wait, [this] {
        m_idleCheck.reset();
        checkIdle();
    });
}

void WhisperCppDownload::checkIdle()
{
    const std::chrono::milliseconds idle(m_lastActivity.msecsTo(m_scheduler.now()));
    if (idle < m_transfer.idleTimeout) {
        watchIdle(m_transfer.idleTimeout - idle);
        return;
    }
    dropReply();
    m_file.reset();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_transfer.idleTimeout).count();
    emit failed(downloadError(7, QString("%1 sent nothing for %2 seconds").arg(m_transfer.source.toString()).arg(seconds)));
}

void WhisperCppDownload::dropReply()
{
    if (m_idleCheck)
        m_scheduler.cancel(*m_idleCheck);
    m_idleCheck.reset();
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}
