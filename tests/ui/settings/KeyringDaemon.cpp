/*
 * Runs a secret service daemon and a bus monitor as child processes, and drives the daemon with
 * D-Bus calls and process signals. start() launches the monitor before the daemon, so no call of
 * the daemon's goes unseen, then leaves the login keyring open, locked or absent as the state
 * asks. The monitor's output gathers in one string, which start() and prompts() search for the
 * calls they wait on. Methods that set up or change a keyring return no value on success and the
 * reason as text on failure.
 */
#include "KeyringDaemon.h"
#include "HangCeiling.h"

#include "DiesWithTest.h"
#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QTest>

#include <csignal>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

QDBusMessage serviceCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", method);
    call.setArguments(arguments);
    return call;
}

} // namespace

KeyringDaemon::KeyringDaemon(const PrivateBus& bus, State state) : m_bus(bus), m_state(state) {}

KeyringDaemon::~KeyringDaemon()
{
    // A stopped process does not act on a terminate signal until it is continued, so without this
    // a paused daemon would keep waitForFinished() waiting until its timeout.
    resume();
    for (QProcess* process : {&m_monitor, &m_daemon}) {
        process->terminate();
        process->waitForFinished();
    }
}

std::optional<QString> KeyringDaemon::start()
{
    // The second rule lets through the pings that prompts() uses as markers; without it prompts()
    // would never see its own ping.
    m_monitor.start("dbus-monitor", {"--address", m_bus.address(), "--profile",
                                     "type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'",
                                     "type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping'"});
    // The monitor sees the bus's calls from the moment its name is taken from it.
    if (!readMonitorUntil([&] { return m_monitored.contains("\tNameLost\n"); }))
        return "dbus-monitor did not start: " + m_monitor.errorString();

    const QString home = m_home.path();
    const QString runtime = home + "/run";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    environment.insert("HOME", home);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    m_daemon.setProcessEnvironment(environment);
    // Error output joins standard output here, so log() gets both from one readAll().
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    diesWithTest(m_daemon);
    QStringList arguments{"--foreground", "--components=secrets"};
    // Unlocking at start creates the login keyring with this password, and makes it the default.
    const bool hasLogin = m_state != State::noKeyring;
    if (hasLogin)
        arguments.append("--unlock");
    m_daemon.start("gnome-keyring-daemon", arguments);
    if (!m_daemon.waitForStarted())
        return "gnome-keyring-daemon did not start (the tests' packages install it): " + m_daemon.errorString();
    if (hasLogin) {
        // No newline follows the password, since it would count as part of it; unlock() must send
        // these same bytes. Closing the channel marks the end of the input.
        m_daemon.write("keyring-test-password");
        m_daemon.closeWriteChannel();
    }
    QDBusConnectionInterface* busInterface = m_bus.connection().interface();
    // A started process does not own its bus name yet, and the calls below need the name's owner
    // to answer them.
    if (!QTest::qWaitFor([&] { return busInterface->isServiceRegistered(kService).value(); }, hangCeilingMs))
        return "gnome-keyring-daemon did not take its name on the bus: " + log();
    if (!hasLogin)
        return std::nullopt;
    if (const std::optional<QString> failed = awaitLogin())
        return failed;
    return m_state == State::loginLocked ? lockLogin() : std::nullopt;
}

std::optional<QString> KeyringDaemon::awaitLogin()
{
    // An invalid reply counts as not yet, so an early error only leads to another try until the
    // ceiling.
    const auto isDefault = [&] {
        const QDBusReply<QDBusObjectPath> alias = m_bus.connection().call(serviceCall("ReadAlias", {"default"}));
        return alias.isValid() && alias.value().path() == kLogin;
    };
    if (!QTest::qWaitFor(isDefault, hangCeilingMs))
        return "the login keyring did not become the default one: " + log();
    return std::nullopt;
}

std::optional<QString> KeyringDaemon::lockLogin()
{
    const QDBusMessage locked = m_bus.connection().call(
        serviceCall("Lock", {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})}));
    if (locked.type() == QDBusMessage::ErrorMessage)
        return "the login keyring could not be locked: " + locked.errorMessage();
    // Lock can answer without an error and still leave the collection open, for instance when it
    // wants a prompt first, so the property is read back.
    QDBusMessage property = QDBusMessage::createMethodCall(kService, kLogin, "org.freedesktop.DBus.Properties", "Get");
    property.setArguments({"org.freedesktop.Secret.Collection", "Locked"});
    const QDBusReply<QDBusVariant> state = m_bus.connection().call(property);
    if (!state.isValid() || !state.value().variant().toBool())
        return QStringLiteral("the login keyring is still unlocked");
    return std::nullopt;
}

// The daemon's own interface for unlocking with the password, since nobody answers a prompt here; the
// password goes over a "plain" session, as the Secret Service's published protocol allows.
std::optional<QString> KeyringDaemon::unlock()
{
    const QDBusMessage opened = m_bus.connection().call(
        serviceCall("OpenSession", {"plain", QVariant::fromValue(QDBusVariant(QString()))}));
    if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() != 2)
        return "no session to unlock the keyring in: " + opened.errorMessage();
    QDBusArgument secret;
    secret.beginStructure();
    // The order is fixed by the protocol: session path, parameters, secret value, content type.
    // The two middle fields must be byte arrays, as a QString would be marshalled as a D-Bus
    // string and change the signature.
    secret << opened.arguments().at(1).value<QDBusObjectPath>() << QByteArray() << QByteArray("keyring-test-password")
           << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, "/org/freedesktop/secrets",
                                                      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                                      "UnlockWithMasterPassword");
    call.setArguments({QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(secret)});
    const QDBusMessage unlocked = m_bus.connection().call(call);
    if (unlocked.type() == QDBusMessage::ErrorMessage)
        return "the login keyring could not be unlocked: " + unlocked.errorMessage();
    return std::nullopt;
}

void KeyringDaemon::pause()
{
    ::kill(pid_t(m_daemon.processId()), SIGSTOP);
}

void KeyringDaemon::resume()
{
    // processId() is 0 when nothing runs, and kill() with 0 signals the caller's whole process
    // group. The destructor comes here even if start() gave up before launching the daemon.
    if (m_daemon.state() == QProcess::Running)
        ::kill(pid_t(m_daemon.processId()), SIGCONT);
}

// A ping sent now reaches the monitor after every call made before it, so once it shows, so have they.
int KeyringDaemon::prompts()
{
    // Counted before the new ping goes out, as the text keeps earlier ones: with two pings already
    // there, the wait ends at the third.
    const qsizetype pings = m_monitored.count("\tPing\n");
    m_bus.connection().call(QDBusMessage::createMethodCall(kService, "/", "org.freedesktop.DBus.Peer", "Ping"));
    if (!readMonitorUntil([&] { return m_monitored.count("\tPing\n") > pings; }))
        return -1;
    // The text is never cleared, so this is the total since start(), not since the last call; -1
    // above keeps a silent monitor apart from zero prompts.
    return int(m_monitored.count("\torg.freedesktop.Secret.Prompt\tPrompt\n"));
}

QString KeyringDaemon::log()
{
    // Reading drains the buffer, so a second call returns only what was printed since the first.
    return QString::fromLocal8Bit(m_daemon.readAll());
}

bool KeyringDaemon::readMonitorUntil(const std::function<bool()>& seen)
{
    return QTest::qWaitFor([&] {
        m_monitor.waitForReadyRead(100);
        // Output is appended before the check, so a line split over two reads is still found once
        // its rest arrives.
        m_monitored += QString::fromLocal8Bit(m_monitor.readAll());
        return seen();
    }, hangCeilingMs);
}
