/*
 * Checks the popup's three-second life to the millisecond on a clock that moves only when a test
 * advances it, so nothing waits in real time. Each test makes its own clock and hands it to the
 * popup, then sets a text, moves the time and reads the text back.
 */
#include "FakeScheduler.h"
#include "ui/shell/PopupTextVM.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(PopupTextTest, HidesThreeSecondsAfterItIsShown)
{
    FakeScheduler clock;
    PopupTextVM popup(clock);
    popup.setText("Copied");
    clock.advance(2999ms);
    EXPECT_EQ(popup.text(), "Copied");
    clock.advance(1ms);
    EXPECT_EQ(popup.text(), QString());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(PopupTextTest, TheSameMessageShowsAgainAfterItHid)
{
    FakeScheduler clock;
    PopupTextVM popup(clock);
    QSignalSpy changes(&popup, &PopupTextVM::textChanged);
    popup.setText("Saved");
    clock.advance(3s);
    popup.setText("Saved");
    EXPECT_EQ(popup.text(), "Saved");
    EXPECT_EQ(changes.count(), 3); // shown, hidden, shown
}

TEST(PopupTextTest, ANewMessageReplacesTheShownOneAndGetsItsOwnThreeSeconds)
{
    FakeScheduler clock;
    PopupTextVM popup(clock);
    popup.setText("first");
    clock.advance(2s);
    popup.setText("second");
    // Now at 4 s: the first message's time would have ended at 3 s, but the second, set at 2 s,
    // lasts until 5 s.
    clock.advance(2s);
    EXPECT_EQ(popup.text(), "second");
    clock.advance(1s);
    EXPECT_EQ(popup.text(), QString());
}

TEST(PopupTextTest, DismissHidesAtOnceAndLeavesNoTimer)
{
    FakeScheduler clock;
    PopupTextVM popup(clock);
    popup.setText("tap me");
    popup.dismiss();
    EXPECT_EQ(popup.text(), QString());
    EXPECT_EQ(clock.pendingCount(), 0);
}
