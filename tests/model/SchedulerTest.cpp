/*
 * Checks that due tasks run by time, not by scheduling order: 450 ms gives tick at 200, once at
 * 300, tick at 400.
 */
#include "FakeScheduler.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(FakeScheduler, RunsDueTasksInTimeOrderAndRepeats)
{
    FakeScheduler clock;
    QStringList seen;
    clock.schedule(300ms, [&] { seen << "once"; });
    const auto tick = clock.repeat(200ms, [&] { seen << "tick"; });
    clock.advance(450ms);
    EXPECT_EQ(seen, (QStringList{"tick", "once", "tick"}));
    clock.cancel(tick);
    clock.advance(1s);
    EXPECT_EQ(seen.size(), 3);
}
