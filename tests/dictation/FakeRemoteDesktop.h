#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <vector>

// A stand-in for the desktop portal's RemoteDesktop interface, speaking what xdg-desktop-portal publishes in
// data/org.freedesktop.portal.RemoteDesktop.xml, Request.xml and Session.xml: each of CreateSession,
// SelectDevices and Start answers at once with its request's object path
// (/org/freedesktop/portal/desktop/request/SENDER/handle_token, SENDER the caller's unique name without its
// colon and with "_" for "."), then later with that request's Response(u, a{sv}) signal: 0 on success,
// 1 when the user refused, 2 on another failure. CreateSession's results carry session_handle as a string,
// as xdg-desktop-portal's src/remote-desktop.c sends it; Start's carry devices (u) and, when persist_mode
// asked for it, a new single-use restore_token (s). NotifyKeyboardKeysym(o, a{sv}, i keysym, u state) is
// refused before the session started, as the portal refuses it. Every call and key is logged in order.
class FakeRemoteDesktop : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")

public:
    struct Key {
        int keysym = 0;
        uint state = 0;
        bool operator==(const Key&) const = default;
    };

    // The answer the user gives in the dialog Start shows (0 allow, 1 refuse).
    explicit FakeRemoteDesktop(uint userAnswer = 0) : m_userAnswer(userAnswer) {}

    QStringList calls() const;
    std::vector<Key> keys() const;
    std::vector<QVariantMap> selectOptions() const;
    // How often the user was shown the dialog: never when SelectDevices brought a valid restore token.
    int dialogsShown() const;
    // The desktop ends the session, as when the user revokes the grant; bus: the one the portal serves on.
    void closeSession(QDBusConnection bus);

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options);
    QDBusObjectPath SelectDevices(const QDBusObjectPath& session, const QVariantMap& options);
    QDBusObjectPath Start(const QDBusObjectPath& session, const QString& parentWindow, const QVariantMap& options);
    void NotifyKeyboardKeysym(const QDBusObjectPath& session, const QVariantMap& options, int keysym, uint state);

private:
    QString requestPath(const QVariantMap& options);
    void respond(const QString& request, uint response, const QVariantMap& results);
    void log(const QString& call);
    void sessionClosedByCaller();

    const uint m_userAnswer;
    mutable std::mutex m_mutex;
    QStringList m_calls;
    std::vector<Key> m_keys;
    std::vector<QVariantMap> m_selectOptions;
    QString m_session;
    bool m_restored = false;
    bool m_started = false;
    bool m_persist = false;
    int m_dialogs = 0;
    int m_tokens = 0;
    QStringList m_validTokens;

    friend class FakePortalSession;
};

// The session object CreateSession makes (org.freedesktop.portal.Session): Close ends it.
class FakePortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    explicit FakePortalSession(FakeRemoteDesktop* portal) : QObject(portal), m_portal(portal) {}

public slots:
    void Close() { m_portal->sessionClosedByCaller(); }

private:
    FakeRemoteDesktop* m_portal;
};
