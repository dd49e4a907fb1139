/*
 * Runs update checks and turns each answer into the properties the view shows. A user's check and
 * an unattended one share a single path: startCheck reads the feed's address and sends the
 * request, finishCheck takes the reply, outcomeOf judges it and publish decides what becomes
 * visible. m_reply holds the latest request, so a new check replaces one still running. The
 * checking flag runs on its own timer, apart from the request.
 */
#include "ui/shell/AppUpdaterVM.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSettings>
#include <QVersionNumber>

#include <cstdio>

namespace {

QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

QString failureText(const QString& reason)
{
    return QStringLiteral("Could not check for updates: ") + reason;
}

// Only web addresses are offered for opening in the browser.
QUrl webAddress(const QString& text)
{
    const QUrl url(text);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) ? url : QUrl();
}

} // namespace

AppUpdaterVM::AppUpdaterVM(Scheduler& scheduler, const QString& version, const QString& build, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_currentVersion(orUnknown(version)), m_currentBuild(orUnknown(build))
{
}

AppUpdaterVM::~AppUpdaterVM()
{
    // The scheduled task captures this, so a pending one must not outlive the object; the id is
    // empty once the task has run.
    if (m_checkingReset)
        m_scheduler.cancel(*m_checkingReset);
}

void AppUpdaterVM::checkForUpdates()
{
    if (m_isChecking)
        return;
    // Set before startCheck, which publishes at once when no feed address is stored. The flag
    // falls after checkingDuration whether or not the reply has come, so a later check can find
    // the earlier request still running.
    setChecking(true);
    m_checkingReset = m_scheduler.schedule(checkingDuration, [this] {
        m_checkingReset.reset();
        setChecking(false);
    });
    startCheck(Kind::userInitiated);
}

void AppUpdaterVM::checkInBackground()
{
    startCheck(Kind::background);
}

void AppUpdaterVM::startCheck(Kind kind)
{
    if (m_reply) {
        // Disconnecting comes first because abort() emits finished, which would otherwise publish
        // the replaced check as a failure.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    const QString feed = QSettings().value(QLatin1String(feedSettingKey)).toString().trimmed();
    if (feed.isEmpty()) {
        publish(kind, {QStringLiteral("Updates for Scrivora come from this system's package manager.")});
        return;
    }
    QNetworkRequest request{QUrl(feed)};
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, kind, reply] { finishCheck(kind, reply); });
}

void AppUpdaterVM::finishCheck(Kind kind, QNetworkReply* reply)
{
    reply->deleteLater();
    publish(kind, outcomeOf(reply));
}

AppUpdaterVM::Outcome AppUpdaterVM::outcomeOf(QNetworkReply* reply) const
{
    if (reply->error() != QNetworkReply::NoError)
        return {failureText(reply->errorString()), false, {}, {}, true};
    const QJsonObject feed = QJsonDocument::fromJson(reply->readAll()).object();
    const QString latest = feed.value(QLatin1String("version")).toString();
    const QVersionNumber latestNumber = QVersionNumber::fromString(latest);
    // A body that isn't a JSON object yields an empty version text, so it ends here too.
    if (latestNumber.isNull())
        return {failureText(QStringLiteral("the update feed names no version.")), false, {}, {}, true};
    // Normalizing drops trailing zeros, so 1.2.0 from the feed does not count as newer than 1.2. A
    // current version of "Unknown" parses to no number, so a feed naming 1.2.0 is offered.
    if (latestNumber.normalized() > QVersionNumber::fromString(m_currentVersion).normalized())
        return {QStringLiteral("Scrivora %1 is available. You have %2.").arg(latest, m_currentVersion), true, latest,
            webAddress(feed.value(QLatin1String("url")).toString())};
    return {QStringLiteral("Scrivora %1 is up to date.").arg(m_currentVersion), false, latest};
}

void AppUpdaterVM::publish(Kind kind, const Outcome& outcome)
{
    // A background check without news leaves the shown result as it is, so it can't wipe what a
    // user's check reported.
    if (kind == Kind::background && !outcome.updateAvailable) {
        if (outcome.failed)
            std::printf("[Updater] Background check failed: %s\n", qPrintable(outcome.text));
        emit checkFinished();
        return;
    }
    // The four properties share one signal, so all are stored before it is emitted.
    m_resultText = outcome.text;
    m_updateAvailable = outcome.updateAvailable;
    m_latestVersion = outcome.latestVersion;
    m_downloadUrl = outcome.downloadUrl;
    emit resultChanged();
    emit checkFinished();
}

void AppUpdaterVM::clearResult()
{
    m_resultText.clear();
    m_updateAvailable = false;
    m_latestVersion.clear();
    m_downloadUrl.clear();
    emit resultChanged();
}

void AppUpdaterVM::setChecking(bool checking)
{
    if (checking == m_isChecking)
        return;
    m_isChecking = checking;
    emit isCheckingChanged();
}
