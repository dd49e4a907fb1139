// The dictation shortcut on a private X server: the key is pressed by a second client (xdotool) while a real
// X client (type_target) has the focus, and the grab on Qt's own connection must turn it into dictation
// commands without the key or the focus ever reaching anywhere else.
#include "PulseServer.h"
#include "TypeTarget.h"

#include "HangCeiling.h"
#include "dictation/DictationController.h"
#include "dictation/DictationShortcut.h"
#include "dictation/QtXcbConnection.h"
#include "dictation/XFocusedApplication.h"
#include "dictation/XTestTypist.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The key pressed by another client while this one's event loop runs, as it does in the program.
void xdotool(const QStringList& arguments)
{
    // The event loop has to run while xdotool does, because the grabbed key arrives on Qt's own
    // connection. A blocking wait would leave the key events unhandled until the process had
    // ended.
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // A failed assertion leaves this helper, not the test that called it: the test is marked as
    // failed but goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, hangCeilingMs));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Asks the X server which window has the keyboard focus, and gives 0 if no reply comes. The reply
// is allocated by xcb and belongs to the caller, so it is freed here.
xcb_window_t focusedWindow()
{
    xcb_connection_t* connection = qtXcbConnection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

LiveWord word(const char* text, double start)
{
    return LiveWord{QString::fromUtf8(text), start, start + 0.3};
}

// Commits "hello" and "world" as audio arrives, "again" at the end.
class ScriptedRecognizer : public LiveRecognizer {
public:
    // The first audio commits both words at once; every later call repeats "again" as tentative,
    // so it is left for finish() to commit.
    Result<LiveUpdate> accept(std::span<const float>) override
    {
        if (m_calls++ == 0)
            return LiveUpdate{{word(" hello", 0), word(" world", 0.4)}, {word(" again", 0.8)}};
        return LiveUpdate{{}, {word(" again", 0.8)}};
    }
    Result<LiveUpdate> finish() override { return LiveUpdate{{word(" again", 0.8)}, {}}; }
    void skip(double) override {}

private:
    int m_calls = 0;
};

// Keeps a focused target window and records, in order, every command the shortcut gives.
class DictationShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DictationShortcut::available());
        ASSERT_TRUE(target.focused()) << "the target window never received the keyboard focus";
        // Taken once the target has the focus, so that the tests can later tell whether a key
        // press moved it elsewhere.
        targetWindow = focusedWindow();
        connect();
    }

    void connect()
    {
        QObject::connect(&shortcut, &DictationShortcut::commanded, &shortcut,
                         [this](const QString& command) { commands.append(command); });
    }

    // Compares the whole list, so a wrong or extra command already there makes it time out. It
    // returns as soon as the lists match and does not look out for later commands.
    bool commandsReach(const QStringList& expected)
    {
        return QTest::qWaitFor([&] { return commands == expected; }, hangCeilingMs);
    }

    TypeTarget target;
    xcb_window_t targetWindow = 0;
    DictationShortcut shortcut{Scheduler::system()};
    QStringList commands;
};

TEST_F(DictationShortcutTest, TogglePressesCommandAndTheKeyNeverReachesTheTarget)
{
    // apply() returns an error or nothing, so false means that the key was grabbed.
    ASSERT_FALSE(shortcut.apply(QStringLiteral("Ctrl+Alt+D"), DictationSettings::Mode::toggle));
    xdotool({"key", "ctrl+alt+d"});
    EXPECT_TRUE(commandsReach({"toggle"})) << commands.join(',').toStdString();
    // Num Lock on: the press still counts.
    xdotool({"key", "Num_Lock"});
    // X counts Num Lock as a modifier, and a passive grab matches the modifiers exactly. A grab
    // for Ctrl+Alt alone would miss this press.
    xdotool({"key", "ctrl+alt+d"});
    // Pressed again to turn Num Lock off, so the keyboard is back as it was before "ok" is typed.
    xdotool({"key", "Num_Lock"});
    EXPECT_TRUE(commandsReach({"toggle", "toggle"})) << commands.join(',').toStdString();
    EXPECT_EQ(focusedWindow(), targetWindow) << "the focus left the target";
    // Ordinary keys must still get through after the shortcut has been used. The target then holds
    // exactly "ok", which shows both that typing works and that no D slipped in.
    xdotool({"type", "ok"});
    ASSERT_FALSE(XTestTypist::connect().value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray("ok")) << "the shortcut's key reached the target, or typing did not";
}

TEST_F(DictationShortcutTest, HoldStartsOnPressStopsOnReleaseAndIgnoresAutoRepeat)
{
    // In this mode a press gives "start" and the release "stop". The test keeps the key down long
    // enough for the server to repeat it, which looks like more presses and releases to a client.
    ASSERT_FALSE(shortcut.apply(QStringLiteral("Ctrl+Alt+D"), DictationSettings::Mode::hold));
    xdotool({"keydown", "ctrl+alt+d"});
    EXPECT_TRUE(commandsReach({"start"})) << commands.join(',').toStdString();
    // Held past the server's auto-repeat delay, the key repeats: no repeat is a new press or a release.
    QTest::qWait(1200);
    // Still one command after the repeats: a repeat taken for a release would have added a "stop"
    // here.
    EXPECT_EQ(commands, QStringList{"start"});
    EXPECT_EQ(focusedWindow(), targetWindow) << "the focus left the target while the key was held";
    // xdotool lets Ctrl and Alt up before D, as people often do: D's repeats in between are no characters either.
    xdotool({"keyup", "ctrl+alt+d"});
    EXPECT_TRUE(commandsReach({"start", "stop"})) << commands.join(',').toStdString();
    ASSERT_FALSE(XTestTypist::connect().value()->type(QStringLiteral("\x1b")));
    // Checked after the release, so it covers the first press, the repeats and the moment when D
    // is still down without its modifiers.
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray()) << "the held key reached the target";
}

TEST_F(DictationShortcutTest, AKeyAnotherProgramHoldsIsNamedAndAnotherCanBeChosen)
{
    // A separate connection makes this another client in the server's eyes. The server refuses a
    // grab that a different client already holds, whereas the same client could simply grab the
    // key again.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_setup_t* setup = xcb_get_setup(other);
    // Asks for every keycode from the lowest to the highest, both included, hence the + 1.
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(other, xcb_get_keyboard_mapping(other, setup->min_keycode,
                                                                       uint8_t(setup->max_keycode - setup->min_keycode + 1)), nullptr);
    ASSERT_TRUE(map);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map);
    uint8_t keycodeT = 0;
    // The keysyms lie in one row, a fixed number for each keycode, so dividing the index gives the
    // offset of the keycode. With 8 as the lowest keycode and 7 keysyms each, index 200 gives 8 +
    // 28 = 36. The first match is kept.
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
        if (keysyms[i] == 't' && keycodeT == 0)
            keycodeT = uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
    // The keysyms point into this reply, so it can be freed only after the search.
    std::free(map);
    ASSERT_NE(keycodeT, 0);
    // A grab on the root window works whichever window below it has the focus, so it competes with
    // the shortcut's grab.
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The check waits for the server's answer, so the key is surely taken before the shortcut asks
    // for it.
    xcb_generic_error_t* refused = xcb_request_check(
        other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycodeT, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(refused, nullptr);

    QSignalSpy told(&shortcut, &DictationShortcut::errorMessageChanged);
    const Status taken = shortcut.apply(QStringLiteral("Ctrl+Alt+T"), DictationSettings::Mode::toggle);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->description, QStringLiteral("Ctrl+Alt+T is taken by another program: choose another dictation shortcut."));
    EXPECT_EQ(shortcut.errorMessage(), taken->description);
    // One refusal, one change of the message: a second signal would tell the user twice.
    EXPECT_EQ(told.count(), 1);

    // A refused key must not stand in the way of the next choice, and success clears the old
    // message.
    EXPECT_FALSE(shortcut.apply(QStringLiteral("Ctrl+Alt+D"), DictationSettings::Mode::toggle));
    EXPECT_TRUE(shortcut.errorMessage().isEmpty());
    xdotool({"key", "ctrl+alt+d"});
    EXPECT_TRUE(commandsReach({"toggle"}));
    // Disconnecting gives up the grab, so it waits until Ctrl+Alt+D has been shown to work while
    // Ctrl+Alt+T is still taken.
    xcb_disconnect(other);
}

TEST_F(DictationShortcutTest, TheFocusedApplicationIsNamedByItsWindowClass)
{
    EXPECT_EQ(focusedApplicationName(), QStringLiteral("TypeTarget"));
}

// Speech from a private sound server, through the shortcut, into the target: the whole path a user takes.
TEST_F(DictationShortcutTest, TheShortcutDictatesIntoTheFocusedWindow)
{
    QTemporaryDir folder;
    PulseServer pulse{folder.path() + QStringLiteral("/pulse")};
    ASSERT_TRUE(PulseServer::installed());
    ASSERT_TRUE(pulse.ready());
    // Both branches name the Result type in full because the two sides of ?: need a common type,
    // and a typist pointer and an error have none.
    const auto xtest = [] {
        auto typist = XTestTypist::connect();
        return typist ? Result<std::unique_ptr<TypingChannel>>(std::unique_ptr<TypingChannel>(std::move(typist).value()))
                      : Result<std::unique_ptr<TypingChannel>>(typist.error());
    };
    DictationController controller([] { return Result<std::unique_ptr<LiveRecognizer>>(std::make_unique<ScriptedRecognizer>()); },
                                   xtest);
    controller.setSource(QStringLiteral("scrivora_quiet.monitor"));
    // The one link between the two halves: each press sends "toggle" to the controller, so the
    // first press starts dictation and the second stops it.
    QObject::connect(&shortcut, &DictationShortcut::commanded, &controller, &DictationController::command);
    QSignalSpy dictated(&controller, &DictationController::dictated);
    ASSERT_FALSE(shortcut.apply(QStringLiteral("Ctrl+Alt+D"), DictationSettings::Mode::toggle));

    xdotool({"key", "ctrl+alt+d"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.active(); }, hangCeilingMs)) << controller.errorMessage().toStdString();
    // The second press comes after the committed words have arrived, so "again" can be there only
    // because stopping finished the recogniser.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.receivedSoFar().contains("Hello world"); }, hangCeilingMs));
    xdotool({"key", "ctrl+alt+d"});
    // Looks at what the spy has already collected, since the signal may arrive while xdotool's own
    // wait runs the event loop. The spy's wait() would miss it, as it counts new signals only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dictated.isEmpty(); }, hangCeilingMs));
    EXPECT_EQ(dictated.at(0).at(0).toString(), QStringLiteral("Hello world again"));
    EXPECT_EQ(focusedWindow(), targetWindow);
    ASSERT_FALSE(XTestTypist::connect().value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray("Hello world again"));
}

} // namespace
