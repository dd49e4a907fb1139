#pragma once

#include "model/Result.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QDBusPendingCallWatcher;

// Keeps the system from going to sleep while the user is idle, for as long as it is wanted: through the
// desktop's screen saver (org.freedesktop.ScreenSaver on the session bus) or, where that does not answer,
// an "idle" inhibitor lock of login1 on the system bus.
//
// Nothing here waits on a bus: acquire() sends its request and returns, and the answer arrives later
// through answered(). When neither service answers, that is logged once and remembered; no request is
// sent again until one of the two services appears or changes owner on its bus.
class IdleSleepInhibitor : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCallTimeout{5000};
    static constexpr int unavailableCode = -1;

    explicit IdleSleepInhibitor(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                QDBusConnection systemBus = QDBusConnection::systemBus(),
                                std::chrono::milliseconds callTimeout = defaultCallTimeout, QObject* parent = nullptr);
    ~IdleSleepInhibitor() override;

    // Does nothing while already wanted. Where no inhibitor is known to answer, answered() carries
    // the remembered failure before this returns.
    void acquire(const QString& reason);
    // Gives back what is held, and anything a request still under way brings in later.
    void release();

    bool isWanted() const { return m_wanted; }
    bool isHeld() const { return m_screenSaverCookie.has_value() || m_login1Lock.isValid(); }

signals:
    // The outcome of a request: no error once held, or why nothing is.
    void answered(const Status& result);

private:
    void inhibitScreenSaver();
    void inhibitLogin1(const QString& screenSaverError);
    void onScreenSaverAnswer(QDBusPendingCallWatcher* call);
    void onLogin1Answer(QDBusPendingCallWatcher* call, const QString& screenSaverError);
    void finishUnavailable(const QString& description);
    void watchBus(const QDBusConnection& bus, const QString& service);
    void onServiceAppeared();
    void giveBackScreenSaver();

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    int m_callTimeoutMs;
    bool m_wanted = false;
    bool m_requesting = false;
    // A service appeared while a request was under way, so its failure may be stale.
    bool m_busChangedWhileRequesting = false;
    QString m_reason;
    // Why nothing answered, kept until a watched service changes.
    std::optional<QString> m_unavailable;
    std::optional<quint32> m_screenSaverCookie;
    // The lock lasts while this descriptor is open.
    QDBusUnixFileDescriptor m_login1Lock;
};
