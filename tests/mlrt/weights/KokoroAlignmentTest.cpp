/*
 * Checks how token durations become whole frame counts under a cap, and how those counts expand
 * into one token index per frame.
 */
#include "mlrt/kokoro/KokoroAlignment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mlrt;

namespace {

TEST(KokoroAlignmentTest, DurationsBecomeWholeFramesWithinTheCap)
{
    struct Case {
        const char* name;
        std::vector<float> durations;
        int64_t maxFrames;
        std::vector<int32_t> frames;
    };
    // In the excess case the counts sum to 14 against a cap of 9, so the last token loses all 5 of
    // its frames.
    const std::vector<Case> cases{
        {"halves round to even", {0.5f, 1.5f, 2.5f, 3.5f, 2.49f}, 100, {1, 2, 2, 4, 2}},
        {"short and invalid durations still take a frame", {0.0f, -3.0f, std::nanf(""), 0.2f}, 100, {1, 1, 1, 1}},
        {"huge durations are held to the cap", {2.0f, INFINITY}, 10, {2, 8}},
        {"the excess comes off the end", {3.0f, 4.0f, 2.0f, 5.0f}, 9, {3, 4, 2, 0}},
        {"tokens past the cap get nothing", {3.0f, 4.0f, 2.0f}, 5, {3, 2, 0}},
        {"exactly at the cap", {3.0f, 4.0f}, 7, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KokoroAlignment::frames(c.durations, c.maxFrames), c.frames);
    }
}

TEST(KokoroAlignmentTest, FramesRepeatTheirTokens)
{
    // Token 1 has no frames, so its index does not appear.
    EXPECT_EQ(KokoroAlignment::frameTokens({2, 0, 3, 1}), (std::vector<int32_t>{0, 0, 2, 2, 2, 3}));
    EXPECT_TRUE(KokoroAlignment::frameTokens({}).empty());
}

}
