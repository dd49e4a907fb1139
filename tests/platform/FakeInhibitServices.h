#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QObject>
#include <QStringList>

// The desktop's screen saver: hands out cookies and records what is inhibited and released. Told to
// hold its answers, it takes each Inhibit and leaves it unanswered until the test answers it, like a
// desktop service that hangs.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(bool holdAnswers = false) : m_holdAnswers(holdAnswers) {}

    QStringList calls() const;
    int unanswered() const;
    // Answers the oldest unanswered Inhibit with cookie.
    void answerWith(uint cookie);

public slots:
    uint Inhibit(const QString& applicationName, const QString& reason);
    void UnInhibit(uint cookie);

private:
    const bool m_holdAnswers;
    mutable QMutex m_mutex;
    QStringList m_calls;
    uint m_nextCookie = 41;
    QList<std::pair<QDBusConnection, QDBusMessage>> m_unanswered;
};

// login1's manager: an inhibitor lock is the write end of a pipe whose read end the test keeps,
// so the test sees the lock released when every copy of that end is closed.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    FakeLogin1();
    ~FakeLogin1() override;

    QStringList calls() const;
    // Waits up to timeoutMs for the last lock handed out to be closed everywhere.
    bool lockReleased(int timeoutMs) const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
    int m_readEnd = -1;
};
