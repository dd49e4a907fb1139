/*
 * Exercises NotificationService against a fake notification server on a private bus, so nothing
 * depends on the desktop session. The service answers through callbacks; send() and status() turn
 * each call into a blocking one by running the event loop until the callback has come. The tests
 * then compare what the server received, or check that the callback comes even where there is no
 * server or no bus.
 */
#include "FakeNotificationServer.h"
#include "HangCeiling.h"
#include "PrivateBus.h"

#include "pipeline/NotificationService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

// The standard desktop name and path; the fake has to be registered under exactly these to be
// found.
const QString serviceName = "org.freedesktop.Notifications";
const QString servicePath = "/org/freedesktop/Notifications";

bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(hangCeilingMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Waits for completion before returning, so notifications sent one after the other reach the
// server in that order.
void send(const QString& name, bool success, const QDBusConnection& bus)
{
    bool done = false;
    NotificationService::sendTranscriptionNotification(name, success, [&] { done = true; }, bus);
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

NotificationAuthorizationStatus status(const QDBusConnection& bus)
{
    std::optional<NotificationAuthorizationStatus> answer;
    NotificationService::authorizationStatus([&](NotificationAuthorizationStatus s) { answer = s; }, bus);
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // Reached without an answer only after the expectation above has failed; the fallback merely
    // gives the caller a value.
    return answer.value_or(NotificationAuthorizationStatus::denied);
}

TEST(NotificationService, PostsTitleAndBodyForEachOutcomeAsSeparateNotifications)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // This server announces "body" but not "body-markup", so the characters < and & are expected
    // to arrive unchanged.
    auto* server = new FakeNotificationServer({"body"});
    ASSERT_TRUE(bus.serve(serviceName, servicePath, server));

    send("Interview", true, bus.connection());
    send("", false, bus.connection());
    // The surrounding spaces are expected back in the body: the name is not trimmed.
    send("  Board <meeting> & 'notes'  ", true, bus.connection());

    const auto received = server->received();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].summary, "Transcription Complete");
    EXPECT_EQ(received[0].body, "'Interview' has been transcribed successfully.");
    EXPECT_EQ(received[1].summary, "Transcription Failed");
    EXPECT_EQ(received[1].body, "'' failed to transcribe.");
    EXPECT_EQ(received[2].body, "'  Board <meeting> & 'notes'  ' has been transcribed successfully.");
    for (const auto& notification : received) {
        EXPECT_EQ(notification.appName, "Scrivora");
        // An id of 0 asks for a new notification; any other would replace one already shown.
        EXPECT_EQ(notification.replacesId, 0u);
    }
}

TEST(NotificationService, EscapesTheBodyForServersThatRenderMarkup)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // "body-markup" is the capability that calls for escaping: <b>Q&A</b> becomes
    // &lt;b&gt;Q&amp;A&lt;/b&gt;, while the quotes added around the name stay plain.
    auto* server = new FakeNotificationServer({"body", "body-markup"});
    ASSERT_TRUE(bus.serve(serviceName, servicePath, server));

    send("<b>Q&A</b>", false, bus.connection());

    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].summary, "Transcription Failed");
    EXPECT_EQ(received[0].body, "'&lt;b&gt;Q&amp;A&lt;/b&gt;' failed to transcribe.");
}

TEST(NotificationService, AuthorisedOnlyWhereAServerAnswers)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    EXPECT_EQ(status(bus.connection()), NotificationAuthorizationStatus::denied);
    EXPECT_EQ(status(PrivateBus::disconnected()), NotificationAuthorizationStatus::denied);

    // The same bus is asked again after the server appears, so an earlier "denied" must not be
    // remembered.
    ASSERT_TRUE(bus.serve(serviceName, servicePath, new FakeNotificationServer({"body"})));
    EXPECT_EQ(status(bus.connection()), NotificationAuthorizationStatus::authorized);
}

// The check sits inside send(), which fails if the completion callback does not come.
TEST(NotificationService, SendingWithoutAServerOrABusStillFinishes)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    send("Interview", true, bus.connection());
    send("Interview", false, PrivateBus::disconnected());
}

} // namespace
