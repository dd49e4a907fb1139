#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

class PrivateBus;

// A real gnome-keyring-daemon (secrets only) on a test's private bus, in a home of its own, and a
// dbus-monitor that sees every prompt it brings up. Nothing on that bus can show a prompt, so the
// daemon dismisses each one at once, as when the user closes it.
class KeyringDaemon {
public:
    enum class State {
        loginOpen,     // a login keyring, the default one, unlocked
        loginLocked,   // the same, locked
        noKeyring,     // no keyring at all, so storing needs one created
    };

    KeyringDaemon(const PrivateBus& bus, State state);
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts the daemon and the monitor and brings the keyring into its state; why not, when it cannot.
    std::optional<QString> start();
    // Stops and lets go on the daemon, so its callers wait as behind a prompt nobody answers yet.
    void pause();
    void resume();
    // Locks the login keyring, which then refuses to give up or drop its items; why not, when it cannot.
    std::optional<QString> lock() { return lockLogin(); }
    // Unlocks it with its password, as the user does in the prompt; why not, when it cannot.
    std::optional<QString> unlock();
    // The prompts the daemon has brought up so far.
    int prompts();
    // What the daemon printed.
    QString log();

private:
    std::optional<QString> awaitLogin();
    std::optional<QString> lockLogin();
    bool readMonitorUntil(const std::function<bool()>& seen);

    const PrivateBus& m_bus;
    State m_state;
    QTemporaryDir m_home;
    QProcess m_daemon;
    QProcess m_monitor;
    QString m_monitored;
};
