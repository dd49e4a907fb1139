// Dictation started and stopped with the microphone of a private sound server, typing into a real X client.
// The words come from a scripted recogniser behind the real live transcriber: what the engine says is not
// under test here, only that its committed words (and none of its tentative ones) reach the target.
#include "PulseServer.h"
#include "TypeTarget.h"

#include "FakeNotifications.h"
#include "HangCeiling.h"
#include "PrivateBus.h"
#include "dictation/DictationController.h"
#include "dictation/XTestTypist.h"

#include <QClipboard>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>

namespace {

LiveWord word(const char* text, double start)
{
    return LiveWord{QString::fromUtf8(text), start, start + 0.3};
}

// Commits "hello", then "world", each first shown as tentative; "again" is held until the end.
class ScriptedRecognizer : public LiveRecognizer {
public:
    Result<LiveUpdate> accept(std::span<const float>) override
    {
        switch (m_calls++) {
        case 0:
            return LiveUpdate{{}, {word(" hello", 0), word(" banana", 0.4)}};
        case 1:
            return LiveUpdate{{word(" hello", 0)}, {word(" world", 0.4)}};
        case 2:
            return LiveUpdate{{word(" world", 0.4)}, {word(" again", 0.8), word(" cherry", 1.2)}};
        default:
            return LiveUpdate{{}, {word(" again", 0.8)}};
        }
    }
    Result<LiveUpdate> finish() override { return LiveUpdate{{word(" again", 0.8)}, {}}; }
    void skip(double) override {}

private:
    int m_calls = 0;
};

// Commits "hello" at once, then " world" and " again" once the test opens the gate, at the latest when
// dictation stops.
class GatedRecognizer : public LiveRecognizer {
public:
    explicit GatedRecognizer(std::shared_ptr<std::atomic_bool> gate) : m_gate(std::move(gate)) {}
    Result<LiveUpdate> accept(std::span<const float>) override
    {
        if (m_calls++ == 0)
            return LiveUpdate{{word(" hello", 0)}, {}};
        if (!*m_gate || m_said)
            return LiveUpdate{};
        m_said = true;
        return LiveUpdate{{word(" world", 0.4), word(" again", 0.8)}, {}};
    }
    Result<LiveUpdate> finish() override
    {
        if (m_said)
            return LiveUpdate{};
        m_said = true;
        return LiveUpdate{{word(" world", 0.4), word(" again", 0.8)}, {}};
    }
    void skip(double) override {}

private:
    std::shared_ptr<std::atomic_bool> m_gate;
    int m_calls = 0;
    bool m_said = false;
};

// Commits "hello", then fails as a decoder does when it runs out of memory mid-phrase.
class FailingRecognizer : public LiveRecognizer {
public:
    Result<LiveUpdate> accept(std::span<const float>) override
    {
        if (m_calls++ == 0)
            return LiveUpdate{{word(" hello", 0)}, {word(" wor", 0.4)}};
        return AppError{"Test", 1, "the decoder ran out of memory", {}};
    }
    Result<LiveUpdate> finish() override { return LiveUpdate{}; }
    void skip(double) override {}

private:
    int m_calls = 0;
};

// The window that has the keyboard focus now, asked on a connection of the test's own.
uint32_t focusedWindow()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    uint32_t window = 0;
    if (auto* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
        window = focus->focus;
        std::free(focus);
    }
    xcb_disconnect(connection);
    return window;
}

Result<std::unique_ptr<TypingChannel>> xtest()
{
    auto typist = XTestTypist::connect();
    if (!typist)
        return typist.error();
    return std::unique_ptr<TypingChannel>(std::move(typist).value());
}

Result<std::unique_ptr<LiveRecognizer>> scripted()
{
    return std::unique_ptr<LiveRecognizer>(std::make_unique<ScriptedRecognizer>());
}

class DictationControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PulseServer::installed());
        ASSERT_TRUE(pulse.ready());
        ASSERT_TRUE(target.focused());
    }

    QTemporaryDir folder;
    PulseServer pulse{folder.path() + QStringLiteral("/pulse")};
    TypeTarget target;
};

TEST_F(DictationControllerTest, CommittedWordsAreTypedUntilStop)
{
    DictationController controller(scripted, xtest);
    controller.setSource(QStringLiteral("scrivora_quiet.monitor"));
    QSignalSpy dictated(&controller, &DictationController::dictated);
    controller.start();
    ASSERT_TRUE(controller.active()) << controller.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.receivedSoFar().contains("Hello world"); }, hangCeilingMs));
    controller.stop();
    ASSERT_TRUE(dictated.wait(hangCeilingMs));
    EXPECT_FALSE(controller.active());
    EXPECT_EQ(dictated.at(0).at(0).toString(), QStringLiteral("Hello world again"));
    ASSERT_FALSE(xtest().value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray("Hello world again"));
    EXPECT_TRUE(controller.errorMessage().isEmpty()) << controller.errorMessage().toStdString();
}

TEST_F(DictationControllerTest, WhatStopsDictationIsSaidAndNothingIsTyped)
{
    const auto refused = [] { return Result<std::unique_ptr<TypingChannel>>(AppError{"Test", 1, "no typing here", {}}); };
    const auto broken = [] { return Result<std::unique_ptr<LiveRecognizer>>(AppError{"Test", 1, "the model is damaged", {}}); };
    struct Case {
        const char* name;
        LiveTranscriber::RecognizerFactory recognizer;
        DictationController::ChannelFactory channel;
        QString source;
        QString message;
    };
    const Case cases[] = {
        {"no way to type", scripted, refused, QStringLiteral("scrivora_quiet.monitor"), QStringLiteral("no typing here")},
        {"the engine fails", broken, xtest, QStringLiteral("scrivora_quiet.monitor"), QStringLiteral("Dictation stopped: the model is damaged")},
    };
    for (const Case& c : cases) {
        DictationController controller(c.recognizer, c.channel);
        controller.setSource(c.source);
        controller.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.active(); }, hangCeilingMs)) << c.name;
        EXPECT_EQ(controller.errorMessage(), c.message) << c.name;
    }
    int channelsOpened = 0;
    DictationController unheard(scripted, [&] {
        ++channelsOpened;
        return xtest();
    });
    unheard.setSource(QStringLiteral("no_such_microphone"));
    unheard.start();
    EXPECT_FALSE(unheard.active());
    EXPECT_EQ(unheard.errorMessage(),
        QStringLiteral("Dictation cannot start: the microphone \"no_such_microphone\" is not connected."));
    EXPECT_EQ(channelsOpened, 0) << "the desktop was asked to allow typing for a dictation that cannot hear";
    ASSERT_FALSE(xtest().value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray());
}

TEST_F(DictationControllerTest, TheEngineFailingMidPhraseStopsDictationWithTheReason)
{
    DictationController controller([] { return Result<std::unique_ptr<LiveRecognizer>>(std::make_unique<FailingRecognizer>()); }, xtest);
    controller.setSource(QStringLiteral("scrivora_quiet.monitor"));
    controller.start();
    ASSERT_TRUE(controller.active()) << controller.errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.active(); }, hangCeilingMs));
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("Dictation stopped: the decoder ran out of memory"));
    ASSERT_FALSE(xtest().value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray("Hello")) << "a tentative word was typed";
}

TEST_F(DictationControllerTest, WordsPendingWhenTheTargetClosesGoToTheClipboardWithANotice)
{
    PrivateBus bus;
    auto* notifications = new FakeNotifications;
    ASSERT_TRUE(bus.serve(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"), notifications));
    const auto gate = std::make_shared<std::atomic_bool>(false);
    DictationController controller([gate] { return Result<std::unique_ptr<LiveRecognizer>>(std::make_unique<GatedRecognizer>(gate)); }, xtest);
    controller.setSource(QStringLiteral("scrivora_quiet.monitor"));
    controller.setNotificationBus(bus.connection());
    controller.start();
    ASSERT_TRUE(controller.active()) << controller.errorMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.receivedSoFar() == "Hello"; }, hangCeilingMs));

    const uint32_t targetWindow = focusedWindow();
    target.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedWindow() != targetWindow; }, hangCeilingMs));
    *gate = true;
    controller.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.active(); }, hangCeilingMs));
    ASSERT_EQ(controller.errorMessage(), QStringLiteral("Dictation stopped: The window dictation typed into has closed.\n"
                                                        "Dictated text copied: paste with Ctrl+V"));
    ASSERT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("world again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications->shown().empty(); }, hangCeilingMs));
    EXPECT_EQ(notifications->shown().at(0).summary, QStringLiteral("Dictated text copied: paste with Ctrl+V"));
}

// Scrivora's own window has the focus: its focused text field is typed into like any other application's;
// a control that takes no text, or a field that hides its text, gets nothing.
TEST_F(DictationControllerTest, InItsOwnWindowDictationTypesOnlyIntoATextFieldThatShowsItsText)
{
    QFile qml(folder.path() + QStringLiteral("/Own.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write("import QtQuick\n"
              "Item { width: 300; height: 120\n"
              "  TextInput { objectName: 'field'; width: 280; height: 30 }\n"
              "  TextInput { objectName: 'password'; y: 40; width: 280; height: 30; echoMode: TextInput.Password }\n"
              "  Rectangle { objectName: 'control'; y: 80; width: 80; height: 30 }\n"
              "}\n");
    qml.close();
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(qml.fileName()));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &view; }, hangCeilingMs));

    struct Case {
        const char* item;
        QString reason;
    };
    const Case cases[] = {
        {"field", QString()},
        {"control", QStringLiteral("Scrivora has the keyboard focus, and the focused control is not a text field.")},
        {"password", QStringLiteral("Dictation does not type into a password field.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QQuickItem* focused = view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(c.item));
        ASSERT_TRUE(focused);
        focused->forceActiveFocus();
        QGuiApplication::clipboard()->clear();
        DictationController controller(scripted, xtest);
        controller.setSource(QStringLiteral("scrivora_quiet.monitor"));
        QSignalSpy dictated(&controller, &DictationController::dictated);
        controller.start();
        ASSERT_TRUE(controller.active()) << controller.errorMessage().toStdString();
        // Where nothing may be typed, dictation stops at once: its words are the first to be refused.
        if (c.reason.isEmpty())
            ASSERT_TRUE(QTest::qWaitFor([&] { return focused->property("text").toString() == "Hello world"; }, hangCeilingMs));
        controller.stop();
        ASSERT_TRUE(dictated.wait(hangCeilingMs));
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return focused->property("text").toString() == "Hello world again"; }, hangCeilingMs));
            EXPECT_TRUE(controller.errorMessage().isEmpty()) << controller.errorMessage().toStdString();
        } else {
            EXPECT_EQ(controller.errorMessage(), QStringLiteral("Dictation stopped: ") + c.reason + QLatin1Char('\n')
                                                     + DictationController::copiedText());
            EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty()) << "the refused words were lost";
            EXPECT_EQ(focused->property("text").toString(), QString());
        }
    }
    EXPECT_EQ(view.rootObject()->findChild<QQuickItem*>("password")->property("text").toString(), QString())
        << "dictated words reached a password field";
}

}
