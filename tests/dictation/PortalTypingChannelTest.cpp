// Dictation typing on Wayland through the desktop portal's RemoteDesktop keyboard, with no X server: a
// stand-in portal on a private bus logs every key it is sent. Where the user refuses, the portal is absent
// or the desktop ends the session, the text goes to the clipboard and a stand-in notification server
// records what the user is told.
#include "FakeNotifications.h"
#include "FakeRemoteDesktop.h"
#include "HangCeiling.h"
#include "PrivateBus.h"

#include "dictation/ClipboardTypingChannel.h"
#include "dictation/DesktopTypingChannel.h"
#include "dictation/PortalTypingChannel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <initializer_list>

// GoogleTest finds this overload through the namespace of Key, which is the global one, so it must
// stay outside the unnamed namespace below; without it a failed comparison of key lists would show
// raw bytes. A press of keysym 0xf1 prints as {0xf1 pressed}. The switch back to std::dec keeps
// later numbers in the same message decimal.
void PrintTo(const FakeRemoteDesktop::Key& key, std::ostream* out)
{
    *out << "{0x" << std::hex << key.keysym << std::dec << (key.state == 1 ? " pressed}" : " released}");
}

namespace {

using State = PortalTypingChannel::State;

// Each keysym pressed then released.
std::vector<FakeRemoteDesktop::Key> typedKeys(std::initializer_list<int> keysyms)
{
    std::vector<FakeRemoteDesktop::Key> keys;
    for (int keysym : keysyms) {
        // State 1 is the press and 0 the release, so {'a'} becomes two entries, {0x61, 1} then
        // {0x61, 0}.
        keys.push_back({keysym, 1});
        keys.push_back({keysym, 0});
    }
    return keys;
}

// Runs the event loop while it waits, so replies and signals from the bus can be delivered in the
// meantime. Returns false once hangCeilingMs has passed, so a caller has to check the result.
bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, hangCeilingMs);
}

// Gives each test a bus and a notification server of its own. A test first serves a portal, or
// leaves it out, and only then opens the channel, because open() starts the exchange with whatever
// is on the bus.
class PortalTypingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(bus.serve(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            notifications));
        // The clipboard belongs to the application and outlives a test: text left by an earlier
        // one would break the checks for an empty clipboard.
        QGuiApplication::clipboard()->clear();
    }

    // Puts a portal on the bus whose user answers with userAnswer, 0 to allow and 1 to refuse. The
    // returned pointer lets the test read the calls, keys and options it logged.
    FakeRemoteDesktop* servePortal(uint userAnswer)
    {
        auto* portal = new FakeRemoteDesktop(userAnswer);
        // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function.
        EXPECT_TRUE(bus.serve(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"), portal));
        return portal;
    }

    std::unique_ptr<PortalTypingChannel> openChannel()
    {
        QDBusConnection connection = bus.connection();
        // The second argument builds the clipboard channel to fall back on. It captures the
        // connection by value, because it can be called after this function has returned.
        auto channel = std::make_unique<PortalTypingChannel>(connection,
            [connection] { return std::make_unique<ClipboardTypingChannel>(connection); });
        channel->open();
        return channel;
    }

    void expectClipboardFallback(FakeRemoteDesktop* portal, const QString& reason);

    // The notice comes over the bus, so it is waited for rather than read at once.
    bool notified()
    {
        return waitFor([&] { return !notifications->shown().empty(); });
    }

    PrivateBus bus;
    FakeNotifications* notifications = new FakeNotifications;
};

TEST_F(PortalTypingTest, TextArrivesAsKeysymsInOrderOnceTheDesktopAllows)
{
    FakeRemoteDesktop* portal = servePortal(0);
    const auto channel = openChannel();
    // Attached before the event loop runs again, since the token comes with the response to Start
    // and a signal emitted earlier would be missed.
    QSignalSpy token(channel.get(), &PortalTypingChannel::restoreTokenChanged);
    // A Status holds an error when the call failed and nothing when it worked, hence ASSERT_FALSE
    // for success here and below.
    ASSERT_FALSE(channel->type(QStringLiteral("Señor"))) << "text dictated while the portal asks waits";
    ASSERT_TRUE(waitFor([&] { return channel->state() != State::asking; }));
    ASSERT_EQ(channel->state(), State::typing) << channel->fallbackReason().toStdString();
    ASSERT_FALSE(channel->type(QStringLiteral(" é ß —\nok")));
    ASSERT_FALSE(channel->erase(2));

    EXPECT_EQ(portal->calls(), (QStringList{"CreateSession", "SelectDevices", "Start"}));
    const QVariantMap select = portal->selectOptions().at(0);
    EXPECT_EQ(select.value("types").toUInt(), 1u) << "only the keyboard is asked for";
    EXPECT_EQ(select.value("persist_mode").toUInt(), 2u);
    EXPECT_FALSE(select.contains("restore_token"));
    // Characters of Latin-1 have their code point as keysym (ñ is 0xf1); others add 0x1000000, so
    // the dash U+2014 becomes 0x1002014. The new line is Return, 0xff0d, and erase(2) is two
    // BackSpaces, 0xff08. "Señor" leads the list once, which shows that the waiting text was
    // neither lost nor sent twice.
    EXPECT_EQ(portal->keys(), typedKeys({'S', 'e', 0xf1, 'o', 'r', ' ', 0xe9, ' ', 0xdf, ' ', 0x1002014, 0xff0d, 'o', 'k',
                                  0xff08, 0xff08}));
    ASSERT_EQ(token.size(), 1);
    EXPECT_EQ(token.at(0).at(0).toString(), QStringLiteral("restore-1"));

    ASSERT_FALSE(channel->release());
    EXPECT_TRUE(waitFor([&] { return portal->calls().contains("Session.Close"); }));
    // Text that was typed must not also replace what the user has on the clipboard, nor raise a
    // notice.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(notifications->shown().empty());
}

TEST_F(PortalTypingTest, TheDesktopAsksOnceAcrossDictations)
{
    FakeRemoteDesktop* portal = servePortal(0);
    for (int dictation = 0; dictation < 3; ++dictation) {
        // Each round makes a new channel, so the token has to outlive the channel that received
        // it. Round one gets restore-1, round two sends it and gets restore-2, and round three
        // sends that.
        const std::unique_ptr<TypingChannel> channel = portalTypingChannel(bus.connection());
        // The factory returns the base type, while state() and fallbackReason() belong to the
        // portal channel.
        auto* portalChannel = dynamic_cast<PortalTypingChannel*>(channel.get());
        ASSERT_TRUE(portalChannel);
        ASSERT_TRUE(waitFor([&] { return portalChannel->state() != State::asking; }));
        ASSERT_EQ(portalChannel->state(), State::typing) << portalChannel->fallbackReason().toStdString();
        ASSERT_FALSE(channel->type(QStringLiteral("a")));
        ASSERT_FALSE(channel->release());
    }
    EXPECT_EQ(portal->dialogsShown(), 1);
    const auto selected = portal->selectOptions();
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[1].value("restore_token").toString(), QStringLiteral("restore-1"));
    EXPECT_EQ(selected[2].value("restore_token").toString(), QStringLiteral("restore-2")) << "a used token was sent again";
    EXPECT_EQ(portal->keys(), typedKeys({'a', 'a', 'a'}));
    // The token lets a process type without the desktop asking: it never lands in the settings file.
    QSettings settings;
    // Writes out pending changes first, so that the file read next holds all that was set.
    settings.sync();
    QFile file(settings.fileName());
    // A settings file that does not exist passes too: open() fails and the contents are not read.
    EXPECT_FALSE(file.open(QIODevice::ReadOnly) && file.readAll().contains("restore-")) << settings.fileName().toStdString();
}

// Text dictated before and after the fallback, with a phrase partly scratched, all on the clipboard.
void PortalTypingTest::expectClipboardFallback(FakeRemoteDesktop* portal, const QString& reason)
{
    const auto channel = openChannel();
    // Dictated while the portal is still being asked, so this text has to be carried over to the
    // clipboard channel.
    ASSERT_FALSE(channel->type(QStringLiteral("Hello señor")));
    ASSERT_TRUE(waitFor([&] { return channel->state() != State::asking; }));
    EXPECT_EQ(channel->state(), State::fallback);
    EXPECT_TRUE(channel->fallbackReason().startsWith(reason)) << channel->fallbackReason().toStdString();
    ASSERT_FALSE(channel->type(QStringLiteral(" and more")));
    // "Hello señor and more" loses its last five characters, " more", which leaves "Hello señor
    // and". The scratch covers only text dictated after the fallback, yet the earlier text must
    // still be there.
    ASSERT_FALSE(channel->erase(5));
    ASSERT_FALSE(channel->release());

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello señor and"));
    ASSERT_TRUE(notified());
    for (const FakeNotifications::Shown& shown : notifications->shown())
        EXPECT_EQ(shown.summary, QStringLiteral("Dictated text copied: paste with Ctrl+V"));
    // Null when the test runs without a portal, where there are no calls to check.
    if (portal) {
        // Only the first three calls are compared, so a later one such as closing the session does
        // not matter.
        EXPECT_EQ(portal->calls().mid(0, 3), (QStringList{"CreateSession", "SelectDevices", "Start"}));
        EXPECT_TRUE(portal->keys().empty()) << "a key reached the desktop after the user refused";
    }
}

TEST_F(PortalTypingTest, TheUserRefusingSendsTheTextToTheClipboardWithANotice)
{
    expectClipboardFallback(servePortal(1), QStringLiteral("Typing into other applications was not allowed."));
}

TEST_F(PortalTypingTest, NoPortalSendsTheTextToTheClipboardWithANotice)
{
    expectClipboardFallback(nullptr, QStringLiteral("The desktop offers no portal to type through"));
}

TEST_F(PortalTypingTest, TextAfterTheDesktopEndsTheSessionGoesToTheClipboard)
{
    FakeRemoteDesktop* portal = servePortal(0);
    const auto channel = openChannel();
    ASSERT_TRUE(waitFor([&] { return channel->state() != State::asking; }));
    ASSERT_FALSE(channel->type(QStringLiteral("typed")));
    // The signal has to come from the connection that serves the portal, not from the one the
    // channel uses.
    portal->closeSession(bus.serviceConnection());
    ASSERT_TRUE(waitFor([&] { return channel->state() == State::fallback; }));
    ASSERT_FALSE(channel->type(QStringLiteral(" copied")));
    EXPECT_EQ(portal->keys(), typedKeys({'t', 'y', 'p', 'e', 'd'}));
    // Only the text that was not typed is copied: "typed" already reached the application. The
    // space that joined the two phrases is dropped at the start of the clipboard text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied"));
    EXPECT_TRUE(notified());
}

}
