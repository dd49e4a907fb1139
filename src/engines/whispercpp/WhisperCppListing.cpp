/*
 * Fetches a folder's listing from the hub and takes one file's digest from it. start() derives the
 * listing's address and the file's path from the file's own address and sends a single GET. The
 * reply's signals then drive receive(), which gathers the body under a size cap, and finish(),
 * which judges the answer and passes the body to mlrt::HubDigest. Failures of the request itself
 * go through fail(), so they are worded by the same rule as a missing digest.
 */
#include "engines/whispercpp/WhisperCppListing.h"

#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <optional>

namespace {

AppError listingError(const std::string& message)
{
    return AppError{"WhisperCppDownload", 13, QString::fromStdString(message), {}};
}

// Where a file's listing is, from the file's address: the folder's listing at the same revision.
struct HubFile {
    QUrl listing;
    std::string path;
    std::string source;
};

std::optional<HubFile> hubFile(const QUrl& address)
{
    // The first group keeps whatever a mirror puts before the repository:
    // "/mirror/o/n/resolve/main/a/b.bin" yields the listing "/mirror/api/models/o/n/tree/main/a"
    // and the path "a/b.bin". A file at the top of the repository has no folder to append.
    static const QRegularExpression file(QStringLiteral("^(.*)/([^/]+/[^/]+)/resolve/([^/]+)/(.+)$"));
    const QRegularExpressionMatch match = file.match(address.path());
    if (!match.hasMatch())
        return std::nullopt;
    const QString repository = match.captured(2);
    const QString revision = match.captured(3);
    const QString path = match.captured(4);
    const qsizetype slash = path.lastIndexOf('/');
    QUrl listing = address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    listing.setPath(match.captured(1) + "/api/models/" + repository + "/tree/" + revision
                    + (slash < 0 ? QString() : "/" + path.left(slash)));
    return HubFile{listing, path.toStdString(), "the hub's listing of " + repository.toStdString() + " at " + revision.toStdString()};
}

} // namespace

WhisperCppListing::WhisperCppListing(QNetworkAccessManager& network, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_network(network), m_timeout(timeout)
{
}

void WhisperCppListing::start(const QUrl& source, const QByteArray& token)
{
    const std::optional<HubFile> file = hubFile(source);
    if (!file) {
        emit failed(listingError("Could not check " + source.fileName().toStdString() + ": " + source.toString().toStdString()
                                 + " is not the address of a file on the model hub"));
        return;
    }
    m_path = file->path;
    m_source = file->source;
    QNetworkRequest request(file->listing);
    // Redirects are not followed, so the token cannot travel to another host; a 3xx answer ends in
    // finish() as an unexpected status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(m_timeout.count()));
    if (!token.isEmpty() && WhisperCppDownloadSource::carriesToken(file->listing))
        request.setRawHeader("Authorization", "Bearer " + token);
    m_reply = m_network.get(request);
    // Deleted, and so stopped, with the listing.
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::readyRead, this, &WhisperCppListing::receive);
    connect(m_reply, &QNetworkReply::finished, this, &WhisperCppListing::finish);
}

bool WhisperCppListing::receive()
{
    m_body += m_reply->readAll();
    if (m_body.size() <= maximumBytes)
        return true;
    // abort() makes the reply emit finished(), so the signals are cut first; otherwise finish()
    // would run too and report a second failure.
    m_reply->disconnect(this);
    m_reply->abort();
    fail(QStringLiteral("it is larger than %1 bytes").arg(maximumBytes));
    return false;
}

void WhisperCppListing::finish()
{
    // Collects bytes that arrived since the last readyRead. When they pass the cap, receive() has
    // already reported the failure.
    if (!receive())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the status, because a transfer that stalls halfway through its body may
    // already carry a 200. The abort in receive() disconnects first, so a cancellation seen here
    // comes from the transfer timeout.
    if (m_reply->error() == QNetworkReply::OperationCanceledError) {
        fail(QStringLiteral("it sent nothing for %1 seconds").arg(std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count()));
        return;
    }
    if (status != 200) {
        // Status 0 means no HTTP answer came at all, for example on a refused connection, so the
        // network's own error text is the reason given.
        fail(status == 0 ? m_reply->errorString() : QStringLiteral("it answered HTTP %1").arg(status));
        return;
    }
    const mlrt::Result<mlrt::HubDigest> digest =
        mlrt::HubDigest::listed(mlrt::HubTreeEntry::decodeList(m_body.toStdString()), m_path, m_source);
    if (!digest) {
        emit failed(listingError(digest.error().message));
        return;
    }
    emit found(digest.value());
}

// The listing could not be had: the rule words the refusal, with why.
void WhisperCppListing::fail(const QString& why)
{
    const mlrt::Result<mlrt::HubDigest> refused =
        mlrt::HubDigest::listed(mlrt::Error{mlrt::Error::Code::ioFailed, why.toStdString()}, m_path, m_source);
    emit failed(listingError(refused.error().message));
}
