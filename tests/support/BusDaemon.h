#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon of the test's own. Its configuration names none of the machine's service folders, so
// asking it for a desktop service starts nothing; only the folders given are searched for services to
// start (a test's stand-ins). It ends with the process that started it, even one that crashed.
class BusDaemon {
public:
    explicit BusDaemon(const QStringList& serviceDirectories = {});
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    // Empty when the daemon did not start; failure() then says why.
    QString address() const { return m_address; }
    QString failure() const { return m_failure; }

    // An address no bus listens on, for a process that must reach no bus.
    static const char* const nowhere;

private:
    QString configFile(const QStringList& serviceDirectories);

    QTemporaryDir m_configDir;
    QProcess m_process;
    QString m_address;
    QString m_failure;
};
