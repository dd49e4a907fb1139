#pragma once

#include "dictation/TypingChannel.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// Types through the desktop portal's RemoteDesktop keyboard, where a Wayland compositor lets no client type
// into another. Opening asks the portal for a session with the keyboard only; the portal asks the user once
// and hands back a restore token that spares the question next time. Every step answers later on its own
// Request object, so text dictated meanwhile waits and follows once the desktop allows typing. Where the
// portal is absent, refuses, or the user says no, the text goes to the fallback channel instead.
class PortalTypingChannel : public QObject, public TypingChannel {
    Q_OBJECT
public:
    using Fallback = std::function<std::unique_ptr<TypingChannel>()>;
    enum class State { asking, typing, fallback };

    // restoreToken: the one the portal gave last time, or empty.
    PortalTypingChannel(QDBusConnection bus, Fallback fallback, QString restoreToken = {}, QObject* parent = nullptr);
    ~PortalTypingChannel() override;

    void open();
    Status type(const QString& text) override;
    Status erase(int characters) override;
    Status release() override;

    State state() const { return m_state; }
    // Why typing went to the fallback, for the user.
    QString fallbackReason() const { return m_fallbackReason; }

signals:
    void stateChanged();
    // The portal granted a session that may be restored with this token next time.
    void restoreTokenChanged(const QString& token);

private slots:
    void onResponse(uint response, const QVariantMap& results);
    void onSessionClosed();

private:
    using Step = void (PortalTypingChannel::*)(const QVariantMap& results);

    void ask(const QString& method, const QVariantList& arguments, QVariantMap options, Step next);
    void selectDevices(const QVariantMap& created);
    void startSession(const QVariantMap& selected);
    void started(const QVariantMap& results);
    void fallBack(const QString& reason);
    void listenOn(const QString& requestPath);
    void stopListening();
    void cancelRequest();
    // sent: how many characters went out before a failure.
    Status press(const QString& text, int* sent);
    QDBusPendingCall notifyKeysym(uint32_t keysym, uint state);
    void closeSession();
    void setState(State state);

    QDBusConnection m_bus;
    Fallback m_makeFallback;
    std::unique_ptr<TypingChannel> m_fallback;
    QString m_restoreToken;
    QString m_sessionPath;
    QString m_requestPath;
    Step m_next = nullptr;
    int m_requests = 0;
    State m_state = State::asking;
    QString m_fallbackReason;
    // What was dictated while the portal was still asking.
    QString m_waiting;
};
