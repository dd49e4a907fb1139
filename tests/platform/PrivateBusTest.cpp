// Tests reach none of the desktop's own services: their session buses start nothing the machine installed,
// although the machine would start it on its own session bus, and start only the stand-ins a test names.
#include "HangCeiling.h"
#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Desktop services a test must never start: a keyring that may wait for a password nobody types, the
// portal, notifications, accessibility, the tray's watcher.
const QStringList desktopServices = {"org.freedesktop.secrets", "org.freedesktop.portal.Desktop",
                                     "org.freedesktop.Notifications", "org.a11y.Bus", "org.kde.StatusNotifierWatcher"};
// Those the test packages install, so the machine's own session bus would start them.
const QStringList installedServices = {"org.freedesktop.secrets", "org.freedesktop.portal.Desktop",
                                       "org.freedesktop.Notifications", "org.a11y.Bus"};

QDBusMessage ping(const QDBusConnection& bus, const QString& service)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, "/", "org.freedesktop.DBus.Peer", "Ping");
    return bus.call(call, QDBus::Block, hangCeilingMs);
}

// A session bus as the machine configures it, asked only which names it could start (which starts none).
QStringList machineActivatableNames()
{
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(hangCeilingMs))
        return {};
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QStringList names;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "machine-configured-bus");
        names = bus.interface()->activatableServiceNames().value();
    }
    QDBusConnection::disconnectFromBus("machine-configured-bus");
    daemon.terminate();
    daemon.waitForFinished(hangCeilingMs);
    return names;
}

void expectStartsNothing(const QDBusConnection& bus)
{
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    EXPECT_EQ(bus.interface()->activatableServiceNames().value().join(", ").toStdString(), "org.freedesktop.DBus");
    for (const QString& service : desktopServices) {
        SCOPED_TRACE(service.toStdString());
        const QDBusMessage reply = ping(bus, service);
        EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.ServiceUnknown") << reply.errorMessage().toStdString();
        EXPECT_FALSE(bus.interface()->isServiceRegistered(service).value());
    }
}

TEST(PrivateBusTest, TheMachinesOwnSessionBusWouldStartTheDesktopServices)
{
    const QStringList names = machineActivatableNames();
    for (const QString& service : installedServices)
        EXPECT_TRUE(names.contains(service)) << service.toStdString()
                                             << " is not installed: scripts/test installs scripts/test-packages.txt";
}

TEST(PrivateBusTest, AskingAPrivateBusForADesktopServiceStartsNothing)
{
    PrivateBus bus;
    expectStartsNothing(bus.connection());
}

TEST(PrivateBusTest, TheTestProgramRunsOnASessionBusOfItsOwnAndReachesNoSystemBus)
{
    expectStartsNothing(QDBusConnection::sessionBus());
    EXPECT_FALSE(QDBusConnection::systemBus().isConnected());
}

TEST(PrivateBusTest, AStandInInTheTestsServiceFolderStartsWhenAskedFor)
{
    // The keyring keeps its sockets in a runtime folder of the test's, away from a keyring the user runs.
    QTemporaryDir services;
    QTemporaryDir runtime;
    QFile file(services.filePath("org.freedesktop.secrets.service"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/usr/bin/env XDG_RUNTIME_DIR=" + QFile::encodeName(runtime.path())
               + " /usr/bin/gnome-keyring-daemon --foreground --components=secrets\n");
    file.close();
    PrivateBus bus({services.path()});
    ASSERT_TRUE(bus.isRunning());

    const QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                             "org.freedesktop.DBus.Properties", "Get")
                              << "org.freedesktop.Secret.Service" << "Collections";
    const QDBusMessage reply = bus.connection().call(call, QDBus::Block, hangCeilingMs);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(bus.connection().interface()->isServiceRegistered("org.freedesktop.secrets").value());
    EXPECT_FALSE(bus.connection().interface()->isServiceRegistered("org.freedesktop.Notifications").value());
}

} // namespace
