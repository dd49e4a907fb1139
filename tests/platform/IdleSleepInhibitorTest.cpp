/*
 * Checks that an inhibitor obtains one idle inhibition over D-Bus and gives it back on release or
 * destruction. Each test passes it a session bus and a system bus, where a disconnected bus rules
 * out that route. Fake services record the calls that reach them, while Answers records what the
 * inhibitor signals. Replies travel through the Qt event loop, so the tests wait for a condition
 * up to a ceiling before they check it.
 */
#include "FakeInhibitServices.h"
#include "HangCeiling.h"
#include "PrivateBus.h"

#include "platform/IdleSleepInhibitor.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString screenSaverName = "org.freedesktop.ScreenSaver";
const QString screenSaverPath = "/org/freedesktop/ScreenSaver";
const QString login1Name = "org.freedesktop.login1";
const QString login1Path = "/org/freedesktop/login1";

// What an inhibitor answered, in order.
class Answers {
public:
    explicit Answers(IdleSleepInhibitor& inhibitor)
    {
        // The context object ends the connection when Answers is destroyed, so an inhibitor that
        // lives longer cannot call into a list that is gone.
        QObject::connect(&inhibitor, &IdleSleepInhibitor::answered, &m_context,
                         [this](const Status& result) { m_results.append(result); });
    }
    qsizetype count() const { return m_results.size(); }
    // Needs at least one result, so callers first assert that waitFor succeeded.
    const Status& last() const { return m_results.constLast(); }
    // The count is the total since construction, not the number of new answers, and a timeout
    // returns false.
    bool waitFor(qsizetype count) { return QTest::qWaitFor([&] { return m_results.size() >= count; }, hangCeilingMs); }

private:
    QObject m_context;
    QList<Status> m_results;
};

QStringList lines(const std::string& printed)
{
    return QString::fromStdString(printed).split('\n', Qt::SkipEmptyParts);
}

// A session bus of the test's own, where a screen saver can be served.
class IdleSleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.isRunning()); }

    FakeScreenSaver* serveScreenSaver(bool holdAnswers = false)
    {
        auto* screenSaver = new FakeScreenSaver(holdAnswers);
        // An ASSERT would not compile here, since it returns void and this method returns a
        // pointer.
        EXPECT_TRUE(session.serve(screenSaverName, screenSaverPath, screenSaver));
        return screenSaver;
    }

    // As a fixture member the bus outlives the inhibitors in the test bodies, so the call a
    // destructor sends still finds its service.
    PrivateBus session;
};

TEST_F(IdleSleepInhibitorTest, HoldsOneScreenSaverInhibitionUntilReleased)
{
    FakeScreenSaver* screenSaver = serveScreenSaver();

    IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected());
    Answers answers(inhibitor);
    inhibitor.acquire("Transcribing audio");
    EXPECT_TRUE(inhibitor.isWanted());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_FALSE(answers.last());
    EXPECT_TRUE(inhibitor.isHeld());

    // Acquiring again while held sends no call and gives no answer. It isn't counted either: the
    // single release that follows ends the hold.
    inhibitor.acquire("Transcribing audio");
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_FALSE(inhibitor.isWanted());
    inhibitor.release();
    inhibitor.acquire("Downloading audio/video files");
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.count(), 2);

    // The fake numbers its inhibitions from 41, and UnInhibit must carry the number that Inhibit
    // returned. The second release leaves no entry, as nothing was held by then.
    const QStringList expected{"Inhibit Scrivora Transcribing audio -> 41", "UnInhibit 41",
                               "Inhibit Scrivora Downloading audio/video files -> 42"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver->calls() == expected; }, hangCeilingMs))
        << screenSaver->calls().join(", ").toStdString();
}

TEST_F(IdleSleepInhibitorTest, ReleasesWhenDestroyed)
{
    FakeScreenSaver* screenSaver = serveScreenSaver();
    {
        IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected());
        inhibitor.acquire("Transcribing audio");
        // The inhibition must be held before the scope ends; otherwise the test would cover a
        // reply still on its way, not the release by the destructor.
        ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.isHeld(); }, hangCeilingMs));
    }
    const QStringList expected{"Inhibit Scrivora Transcribing audio -> 41", "UnInhibit 41"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver->calls() == expected; }, hangCeilingMs));
}

TEST_F(IdleSleepInhibitorTest, FallsBackToALogin1IdleLockHeldByItsDescriptor)
{
    // A second private bus plays the system bus. No screen saver is served on the session bus, so
    // the inhibitor has to turn to login1.
    PrivateBus system;
    ASSERT_TRUE(system.isRunning());
    auto* login1 = new FakeLogin1;
    ASSERT_TRUE(system.serve(login1Name, login1Path, login1));

    IdleSleepInhibitor inhibitor(session.connection(), system.connection());
    Answers answers(inhibitor);
    inhibitor.acquire("Transcribing audio");
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_FALSE(answers.last());
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_EQ(login1->calls(), QStringList{"Inhibit idle Scrivora Transcribing audio block"});
    // Login1 has no call to end an inhibition: the lock lasts while its descriptor is open. The
    // fake sees it still open here and closed after the release.
    EXPECT_FALSE(login1->lockReleased(0));

    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(login1->lockReleased(hangCeilingMs));
}

// A desktop service that takes the call and never answers must never hold up the caller: the request
// is sent and acquire returns while the peer still sits on it; the failure is logged once, remembered,
// and the peer is not asked again.
TEST_F(IdleSleepInhibitorTest, NeverWaitsOnAPeerThatDoesNotAnswer)
{
    FakeScreenSaver* silent = serveScreenSaver(true);
    // The 300 ms limit turns the silent call into a failure that the test can wait for.
    IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected(), 300ms);
    Answers answers(inhibitor);

    testing::internal::CaptureStdout();
    inhibitor.acquire("Transcribing audio");
    EXPECT_EQ(answers.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->unanswered() == 1; }, hangCeilingMs));
    EXPECT_EQ(answers.count(), 0) << "the caller went on while the peer sat on the call";
    EXPECT_FALSE(inhibitor.isHeld());

    ASSERT_TRUE(answers.waitFor(1));
    ASSERT_TRUE(answers.last());
    EXPECT_EQ(answers.last()->code, IdleSleepInhibitor::unavailableCode);
    EXPECT_TRUE(answers.last()->description.startsWith("No idle inhibitor answered (ScreenSaver: "))
        << answers.last()->description.toStdString();

    // The first failure made the count 1, so tick 0 expects 2 and tick 4 expects 6. No event loop
    // runs in between, so each answer must come from within acquire.
    for (int tick = 0; tick < 5; ++tick) {
        inhibitor.release();
        inhibitor.acquire("Transcribing audio");
        EXPECT_EQ(answers.count(), 2 + tick) << "the remembered failure is answered at once";
    }
    // Leaves time for a surplus log line or call to show up before both are counted.
    QTest::qWait(100);
    const QStringList printed = lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(printed.size(), 1) << printed.join('\n').toStdString();
    EXPECT_TRUE(printed.value(0).startsWith("[IdleSleepInhibitor] No idle inhibitor answered"));
    EXPECT_EQ(silent->calls(), QStringList{"Inhibit Scrivora Transcribing audio"});
}

TEST_F(IdleSleepInhibitorTest, TriesAgainOnceAScreenSaverAppears)
{
    IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected());
    Answers answers(inhibitor);
    inhibitor.acquire("Transcribing audio");
    ASSERT_TRUE(answers.waitFor(1));
    ASSERT_TRUE(answers.last());

    // Nobody calls acquire again: the inhibition is still wanted after the failure, and the
    // service's appearance on the bus alone must bring the second request.
    FakeScreenSaver* screenSaver = serveScreenSaver();
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_FALSE(answers.last());
    EXPECT_TRUE(inhibitor.isHeld());
    EXPECT_EQ(screenSaver->calls(), QStringList{"Inhibit Scrivora Transcribing audio -> 41"});
}

TEST_F(IdleSleepInhibitorTest, GivesBackAnInhibitionThatArrivesAfterTheRelease)
{
    FakeScreenSaver* silent = serveScreenSaver(true);
    IdleSleepInhibitor inhibitor(session.connection(), PrivateBus::disconnected());
    Answers answers(inhibitor);
    inhibitor.acquire("Transcribing audio");
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->unanswered() == 1; }, hangCeilingMs));
    // The reply is still out, so there is no number to hand back yet.
    inhibitor.release();

    // The late reply must be answered with UnInhibit 7 at once, or the screen saver would keep an
    // inhibition that nobody wants. The caller hears nothing about it.
    silent->answerWith(7);
    const QStringList expected{"Inhibit Scrivora Transcribing audio", "UnInhibit 7"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent->calls() == expected; }, hangCeilingMs))
        << silent->calls().join(", ").toStdString();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_EQ(answers.count(), 0);
}

TEST_F(IdleSleepInhibitorTest, HoldsNothingWhereNoBusIsReached)
{
    IdleSleepInhibitor inhibitor(PrivateBus::disconnected(), PrivateBus::disconnected());
    Answers answers(inhibitor);
    inhibitor.acquire("Transcribing audio");
    ASSERT_TRUE(answers.waitFor(1));
    ASSERT_TRUE(answers.last());
    EXPECT_EQ(answers.last()->domain, "IdleSleepInhibitor");
    EXPECT_FALSE(inhibitor.isHeld());
    // Releasing after a failed acquire must be harmless, as callers pair the two without checking
    // the result.
    inhibitor.release();
}

} // namespace
