#pragma once

#include "model/Scheduler.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkReply;

// Checks a version feed for a newer release. The feed's address is the QSettings value
// "updateFeedURL"; the feed is JSON: {"version": "1.2.0", "url": "https://…"} ("url" optional).
// Without an address, updates come from the system's package manager and no request is made.
class AppUpdaterVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString currentBuild READ currentBuild CONSTANT)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    // The outcome to show to the user; empty while there is nothing to show.
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY resultChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY resultChanged)
    Q_PROPERTY(QUrl downloadUrl READ downloadUrl NOTIFY resultChanged)

public:
    static constexpr std::chrono::milliseconds checkingDuration{1000};
    static constexpr const char* feedSettingKey = "updateFeedURL";

    // Empty version or build texts read as "Unknown".
    AppUpdaterVM(Scheduler& scheduler, const QString& version, const QString& build, QObject* parent = nullptr);
    ~AppUpdaterVM() override;

    QString currentVersion() const { return m_currentVersion; }
    QString currentBuild() const { return m_currentBuild; }
    bool isChecking() const { return m_isChecking; }
    QString resultText() const { return m_resultText; }
    bool updateAvailable() const { return m_updateAvailable; }
    QString latestVersion() const { return m_latestVersion; }
    QUrl downloadUrl() const { return m_downloadUrl; }

    // The user's check: ignored while isChecking, which stays true for 1 s; always reports its outcome.
    Q_INVOKABLE void checkForUpdates();
    // The unattended check: reports only a newer version; failures go to the log.
    void checkInBackground();
    Q_INVOKABLE void clearResult();

signals:
    void isCheckingChanged();
    void resultChanged();
    // Emitted when a check has its outcome, whether or not it is shown.
    void checkFinished();

private:
    enum class Kind { userInitiated, background };
    struct Outcome {
        QString text;
        bool updateAvailable = false;
        QString latestVersion;
        QUrl downloadUrl;
        bool failed = false;
    };

    void startCheck(Kind kind);
    void finishCheck(Kind kind, QNetworkReply* reply);
    Outcome outcomeOf(QNetworkReply* reply) const;
    void publish(Kind kind, const Outcome& outcome);
    void setChecking(bool checking);

    Scheduler& m_scheduler;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    std::optional<Scheduler::TaskId> m_checkingReset;
    QString m_currentVersion;
    QString m_currentBuild;
    bool m_isChecking = false;
    QString m_resultText;
    bool m_updateAvailable = false;
    QString m_latestVersion;
    QUrl m_downloadUrl;
};
