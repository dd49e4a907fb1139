#include "engines/whispercpp/WhisperCppDownload.h"

#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "engines/whispercpp/WhisperCppListing.h"
#include "engines/whispercpp/WhisperCppModelCheck.h"
#include "model/Console.h"
#include "model/HubAccessToken.h"
#include "model/HubTokenValidation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>

namespace {

AppError downloadError(int code, const QString& description)
{
    return AppError{"WhisperCppDownload", code, description, {}};
}

bool isRetriedStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// The token in the environment wins over the one kept in Settings; an error says why the token in
// force cannot go into a request, or why the kept one could not be read.
Result<QByteArray> hubToken()
{
    if (const std::optional<QString> variable = HubAccessToken::environmentVariable()) {
        if (const std::optional<QString> refusal = HubTokenValidation::environmentRefusal())
            return downloadError(12, *refusal);
        return qgetenv(qPrintable(*variable));
    }
    const Result<QString> kept = HubAccessToken::tokenForDownload();
    if (!kept)
        return downloadError(12, kept.error().description);
    if (const std::optional<QString> refusal = HubTokenValidation::refusal(kept.value()))
        return downloadError(12, *refusal);
    return kept.value().toUtf8();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "Content-Range: bytes first-last/total"; the total may be unknown ("*").
struct ContentRange {
    qint64 first = 0;
    std::optional<qint64> total;
};

std::optional<ContentRange> contentRange(const QByteArray& header)
{
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s+(\\d+)-\\d+/(\\d+|\\*)\\s*$"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    const QString total = match.captured(2);
    return ContentRange{match.captured(1).toLongLong(), total == QLatin1String("*") ? std::nullopt
                                                                                    : std::optional<qint64>(total.toLongLong())};
}

// What names the version of the file an answer carries: its ETag, else its Last-Modified date.
QByteArray versionOf(const QNetworkReply& reply)
{
    const QByteArray tag = reply.rawHeader("ETag");
    return tag.isEmpty() ? reply.rawHeader("Last-Modified") : tag;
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
    if (m_retry)
        m_scheduler.cancel(*m_retry);
    discardPart();
}

QString WhisperCppDownload::fileName() const
{
    return m_transfer.source.fileName();
}

void WhisperCppDownload::start()
{
    Result<PartFile> part = PartFile::reserve(m_transfer.destination);
    if (part)
        m_file.setFileName(part.value().path());
    if (!part || !m_file.open(QIODevice::WriteOnly)) {
        const QString reason = part ? m_file.errorString() : part.error().description;
        if (part)
            part.value().discard();
        emit saveFailed(downloadError(2, QString("Cannot write \"%1\": %2").arg(m_transfer.destination, reason)));
        return;
    }
    m_part = part.value();
    if (!WhisperCppDownloadSource::carriesToken(m_transfer.source)) {
        settleDigest();
        return;
    }
    const auto useToken = [this] {
        const Result<QByteArray> token = hubToken();
        if (!token) {
            fail(token.error());
            return;
        }
        m_token = token.value();
        settleDigest();
    };
    // Reading the kept token may wait on the keyring, which happens off the GUI thread; a token in the
    // environment needs no keyring.
    if (HubAccessToken::environmentVariable())
        useToken();
    else
        HubAccessToken::whenRead(this, useToken);
}

void WhisperCppDownload::settleDigest()
{
    if (const std::optional<QByteArray> sha1 = WhisperCppChecksums::forSource(m_transfer.source)) {
        m_digest = mlrt::HubDigest{mlrt::HubDigest::Kind::sha1, sha1->toStdString(), "the SHA-1 whisper.cpp lists for it"};
        requestFromSource();
        return;
    }
    m_listing = new WhisperCppListing(m_network, m_transfer.idleTimeout, this);
    connect(m_listing, &WhisperCppListing::found, this, [this](const mlrt::HubDigest& digest) {
        m_listing->deleteLater();
        m_digest = digest;
        requestFromSource();
    });
    connect(m_listing, &WhisperCppListing::failed, this, [this](const AppError& error) {
        m_listing->deleteLater();
        fail(error);
    });
    m_listing->start(m_transfer.source, m_token);
}

void WhisperCppDownload::requestFromSource()
{
    m_url = m_transfer.source;
    m_redirects = 0;
    request();
}

// Asks for the bytes still missing; the first request, or a restart, asks for the whole file.
void WhisperCppDownload::request()
{
    m_retry.reset();
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_token.isEmpty() && WhisperCppDownloadSource::carriesToken(m_url))
        request.setRawHeader("Authorization", "Bearer " + m_token);
    if (m_received > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_received) + "-");
    // A weak ETag cannot ask for a range; the answer's own ETag is still compared.
    if (m_received > 0 && !m_version.isEmpty() && !m_version.startsWith("W/"))
        request.setRawHeader("If-Range", m_version);
    m_bodyStarted = false;
    m_storing = false;
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &WhisperCppDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &WhisperCppDownload::finish);
    m_lastActivity = m_scheduler.now();
    watchIdle(m_transfer.idleTimeout);
}

// Where a body goes is known once its status is: a 206 continues the file when it starts where the file
// ends and carries the same version, any other 2xx replaces it, and the body of any other answer is not kept.
bool WhisperCppDownload::startBody()
{
    m_bodyStarted = true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_storing = status >= 200 && status <= 299;
    if (!m_storing)
        return true;
    std::optional<qint64> total;
    const QByteArray version = versionOf(*m_reply);
    if (status == 206) {
        const std::optional<ContentRange> range = contentRange(m_reply->rawHeader("Content-Range"));
        if (!range || range->first != m_received || (!m_version.isEmpty() && !version.isEmpty() && version != m_version)) {
            m_resumeMismatch = true;
            m_bodyFailure = downloadError(10, QString("%1 answered the resumed request with another part or another "
                                                      "version of the file").arg(fileName()));
            return false;
        }
        total = range->total;
    } else {
        m_received = 0;
        if (!m_file.resize(0) || !m_file.seek(0)) {
            m_bodyFailure = downloadError(2, QString("Cannot write \"%1\": %2").arg(m_transfer.destination, m_file.errorString()));
            return false;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            total = length.toLongLong();
    }
    if (m_total && total && *total != *m_total) {
        m_bodyFailure = downloadError(10, QString("%1 changed on the server while it downloaded").arg(fileName()));
        return false;
    }
    if (total)
        m_total = total;
    m_version = version;
    return true;
}

void WhisperCppDownload::receive()
{
    if (!m_reply || m_bodyFailure)
        return;
    if (!m_bodyStarted && !startBody()) {
        dropReply();
        if (m_resumeMismatch && !m_restarted)
            startAfresh();
        else
            fail(*m_bodyFailure);
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    m_lastActivity = m_scheduler.now();
    if (!m_storing)
        return;
    if (m_total && m_received + chunk.size() > *m_total) {
        dropReply();
        fail(downloadError(8, QString("%1 sent more than the %2 bytes it announced").arg(fileName()).arg(*m_total)));
        return;
    }
    if (m_file.write(chunk) != chunk.size()) {
        dropReply();
        fail(downloadError(2, QString("Cannot write \"%1\": %2").arg(m_transfer.destination, m_file.errorString())));
        return;
    }
    m_received += chunk.size();
    reportProgress();
}

// Reported from the bytes themselves, in steps of a thousandth: the reply's own progress signal is held
// back for its first 100 ms, so a transfer that stalls early would show none.
void WhisperCppDownload::reportProgress()
{
    if (!m_total || *m_total <= 0)
        return;
    const int permille = int(std::min<qint64>(m_received * 1000 / *m_total, 1000));
    if (permille <= m_reportedPermille)
        return;
    m_reportedPermille = permille;
    emit progressed(std::min(1.0, double(m_received) / double(*m_total)));
}

void WhisperCppDownload::finish()
{
    receive();
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString reason = m_reply->errorString();
    const QUrl redirect = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    dropReply();
    if (isRedirect(status) && redirect.isValid()) {
        follow(redirect);
        return;
    }
    const QString source = m_transfer.source.toString();
    if ((status == 412 || status == 416) && !m_restarted) {
        startAfresh();
        return;
    }
    if (status != 0 && (status < 200 || status > 299)) {
        printLine(source + " answered " + QString::number(status));
        const AppError answered =
            downloadError(5, QString("The model hub answered %1 for %2").arg(status).arg(m_transfer.source.fileName()));
        isRetriedStatus(status) ? retryOrFail(answered) : fail(answered);
        return;
    }
    if (error != QNetworkReply::NoError || (m_total && m_received < *m_total)) {
        retryOrFail(downloadError(4, error != QNetworkReply::NoError ? reason
                                                                     : QString("%1 broke off after %2 of %3 bytes")
                                                                           .arg(fileName()).arg(m_received).arg(*m_total)));
        return;
    }
    if (!m_total) {
        fail(downloadError(8, QString("%1 did not announce the size of %2").arg(source, fileName())));
        return;
    }
    verify();
}

// Once per download, the file is asked for whole again: the server said it changed, or its answer
// did not continue what the part file holds.
void WhisperCppDownload::startAfresh()
{
    m_restarted = true;
    m_received = 0;
    m_total.reset();
    m_version.clear();
    m_resumeMismatch = false;
    m_bodyFailure.reset();
    requestFromSource();
}

void WhisperCppDownload::retryOrFail(const AppError& error)
{
    if (++m_failures >= attempts) {
        fail(error);
        return;
    }
    const auto delay = firstRetryDelay * (1 << (m_failures - 1));
    m_retry = m_scheduler.schedule(delay, [this] { requestFromSource(); });
}

// A redirect never leads from https to plain http, and a chain of them ends.
void WhisperCppDownload::follow(const QUrl& target)
{
    const QUrl next = m_url.resolved(target);
    if (++m_redirects > maxRedirects) {
        fail(downloadError(11, QString("%1 redirected more than %2 times").arg(m_transfer.source.toString()).arg(maxRedirects)));
        return;
    }
    if (m_url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
        fail(downloadError(11, QString("%1 redirected to the insecure address %2").arg(m_url.toString(), next.toString())));
        return;
    }
    m_url = next;
    request();
}

// The checks read the whole file, so they run off the main thread; a download deleted meanwhile leaves
// its part file to be removed when they end.
void WhisperCppDownload::verify()
{
    m_file.close();
    const QString path = m_file.fileName();
    const QString name = fileName();
    const qint64 total = *m_total;
    const mlrt::HubDigest digest = *m_digest;
    QPointer<WhisperCppDownload> self(this);
    QThreadPool::globalInstance()->start([self, path, name, total, digest] {
        const Status verdict = WhisperCppModelCheck::check(path, name, total, digest);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, path, verdict] {
            if (!self) {
                QFile::remove(path);
                return;
            }
            if (verdict)
                self->fail(*verdict);
            else
                self->place();
        }, Qt::QueuedConnection);
    });
}

void WhisperCppDownload::place()
{
    const PartFile part = *m_part;
    m_part.reset();
    if (const Status placed = part.commit()) {
        part.discard();
        emit saveFailed(downloadError(3, QString("Cannot replace \"%1\": %2").arg(m_transfer.destination, placed->description)));
        return;
    }
    emit succeeded();
}

void WhisperCppDownload::fail(const AppError& error)
{
    if (m_retry)
        m_scheduler.cancel(*m_retry);
    m_retry.reset();
    discardPart();
    emit failed(error);
}

void WhisperCppDownload::discardPart()
{
    m_file.close();
    if (m_part)
        m_part->discard();
    m_part.reset();
}

// Checks are spaced by the time left until the timeout, not rescheduled for every chunk.
void WhisperCppDownload::watchIdle(std::chrono::milliseconds wait)
{
    m_idleCheck = m_scheduler.schedule(wait, [this] {
        m_idleCheck.reset();
        checkIdle();
    });
}

// A connection that has sent nothing for the idle timeout is dropped and counts as a failed attempt.
void WhisperCppDownload::checkIdle()
{
    const std::chrono::milliseconds idle(m_lastActivity.msecsTo(m_scheduler.now()));
    if (idle < m_transfer.idleTimeout) {
        watchIdle(m_transfer.idleTimeout - idle);
        return;
    }
    dropReply();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_transfer.idleTimeout).count();
    retryOrFail(downloadError(7, QString("%1 sent nothing for %2 seconds").arg(m_transfer.source.toString()).arg(seconds)));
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
