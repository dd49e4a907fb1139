// Dictation started and stopped with the microphone of a private sound server, typing into a real X client.
// The words come from a scripted recogniser behind the real live transcriber: what the engine says is not
// under test here, only that its committed words (and none of its tentative ones) reach the target.
#include "PulseServer.h"
#include "TypeTarget.h"

#include "HangCeiling.h"
#include "dictation/DictationController.h"
#include "dictation/XTestTypist.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A word lasts 0.3 s, so words started 0.4 s apart leave a gap of 0.1 s between them.
LiveWord word(const char* text, double start)
{
    return LiveWord{QString::fromUtf8(text), start, start + 0.3};
}

// Commits "hello", then "world", each first shown as tentative; "again" is held until the end.
class ScriptedRecognizer : public LiveRecognizer {
public:
    // The audio is ignored: what is returned depends on the number of the call alone. "banana" and
    // "cherry" are tentative guesses that no later update commits, so either one in the target
    // would show that tentative text had been typed.
    Result<LiveUpdate> accept(std::span<const float>) override
    {
        switch (m_calls++) {
        case 0:
            return LiveUpdate{{}, {word(" hello", 0), word(" banana", 0.4)}};
        case 1:
            return LiveUpdate{{word(" hello", 0)}, {word(" world", 0.4)}};
        case 2:
            return LiveUpdate{{word(" world", 0.4)}, {word(" again", 0.8), word(" cherry", 1.2)}};
        // However much audio follows, "again" stays tentative, so it cannot be typed before
        // finish() commits it.
        default:
            return LiveUpdate{{}, {word(" again", 0.8)}};
        }
    }
    Result<LiveUpdate> finish() override { return LiveUpdate{{word(" again", 0.8)}, {}}; }
    void skip(double) override {}

private:
    int m_calls = 0;
};

// Each call opens its own connection. The tests also use it to type the closing Escape, apart from
// the controller's channel.
Result<std::unique_ptr<TypingChannel>> xtest()
{
    auto typist = XTestTypist::connect();
    if (!typist)
        return typist.error();
    return std::unique_ptr<TypingChannel>(std::move(typist).value());
}

// Every dictation gets a new recogniser, whose script starts again from its first update.
Result<std::unique_ptr<LiveRecognizer>> scripted()
{
    return std::unique_ptr<LiveRecognizer>(std::make_unique<ScriptedRecognizer>());
}

class DictationControllerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can take a sound server
    // and a focused target for granted.
    void SetUp() override
    {
        ASSERT_TRUE(PulseServer::installed());
        ASSERT_TRUE(pulse.ready());
        ASSERT_TRUE(target.focused());
    }

    // Declared before the sound server, whose path lies inside it: it is created first and removed
    // after the server has gone.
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
    // Stopping waits until both committed words have arrived, so "again" in the final text must
    // come from the stop itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.receivedSoFar().contains("Hello world"); }, hangCeilingMs));
    controller.stop();
    // The spy's wait counts signals emitted from now on, so the dictated text must arrive through
    // the event loop after stop() has returned.
    ASSERT_TRUE(dictated.wait(hangCeilingMs));
    EXPECT_FALSE(controller.active());
    EXPECT_EQ(dictated.at(0).at(0).toString(), QStringLiteral("Hello world again"));
    // Escape marks the end of what the target is asked to return. type() gives back an error or
    // nothing, so false means that it was sent.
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
    // A refused channel's message is shown as it is, while an engine's failure gets "Dictation
    // stopped: " in front.
    const Case cases[] = {
        {"no way to type", scripted, refused, QStringLiteral("scrivora_quiet.monitor"), QStringLiteral("no typing here")},
        {"the engine fails", broken, xtest, QStringLiteral("scrivora_quiet.monitor"), QStringLiteral("Dictation stopped: the model is damaged")},
    };
    for (const Case& c : cases) {
        DictationController controller(c.recognizer, c.channel);
        controller.setSource(c.source);
        controller.start();
        // Waits instead of checking at once, as the failure may be reported through the event loop
        // after start() returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.active(); }, hangCeilingMs)) << c.name;
        EXPECT_EQ(controller.errorMessage(), c.message) << c.name;
    }
    // A source that does not exist must be noticed within start() itself: there is no wait before
    // the checks. Its message need only be non-empty.
    DictationController unheard(scripted, xtest);
    unheard.setSource(QStringLiteral("no_such_microphone"));
    unheard.start();
    EXPECT_FALSE(unheard.active());
    EXPECT_FALSE(unheard.errorMessage().isEmpty()) << "a missing microphone went unsaid";
    // One Escape after all three failed dictations: nothing before it means that none of them
    // typed.
    ASSERT_FALSE(xtest().value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QByteArray());
}

}
