// Half precision one value at a time and by rows: ties go to the even half, in normal and subnormal
// range and at the top, where the tie goes to infinity; rows of every length give what single values do,
// in the vector body and in the tail.
#include "mlrt/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Conversion {
    float value;
    uint16_t half;
};

const Conversion conversions[] = {
    {1.0f, 0x3C00},
    {1.0f + 0x1p-11f, 0x3C00},            // a tie, down to the even half
    {1.0f + 3 * 0x1p-11f, 0x3C02},        // a tie, up to the even half
    {1.0f + 0x1p-11f + 0x1p-20f, 0x3C01}, // past the tie
    {0x1p-25f, 0x0000},                   // a subnormal tie, down to zero
    {3 * 0x1p-25f, 0x0002},               // a subnormal tie, up
    {0x1p-24f, 0x0001},
    {65519.0f, 0x7BFF},
    {65520.0f, 0x7C00}, // the tie above the largest half
    {-10000.0f, 0xF0E2},
    {-0.0f, 0x8000},
    {-std::numeric_limits<float>::infinity(), 0xFC00},
    {0.1f, 0x2E66},
    {-2.5f, 0xC100},
};

constexpr size_t conversionCount = std::size(conversions);

TEST(Float16Test, SingleValuesRoundToNearestEven)
{
    for (const Conversion& c : conversions) {
        EXPECT_EQ(mlrt::floatToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(mlrt::roundThroughHalf(c.value), mlrt::halfToFloat(c.half)) << c.value;
    }
    EXPECT_EQ(mlrt::halfToFloat(0xF0E2), -10000.0f);
    EXPECT_EQ(mlrt::halfToFloat(0x0001), 0x1p-24f);
}

TEST(Float16Test, RowsOfAnyLengthConvertAsSingleValues)
{
    for (int64_t count : {1, 7, 8, 9, 17, 31}) {
        std::vector<float> values(static_cast<size_t>(count));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = conversions[i % conversionCount].value;

        std::vector<uint16_t> halves(values.size());
        mlrt::floatRowToHalf(values.data(), halves.data(), count);
        std::vector<float> widened(values.size());
        mlrt::halfRowToFloat(halves.data(), widened.data(), count);
        std::vector<float> rounded = values;
        mlrt::roundRowThroughHalf(rounded.data(), rounded.data(), count);

        for (size_t i = 0; i < values.size(); ++i) {
            const uint16_t expected = conversions[i % conversionCount].half;
            ASSERT_EQ(halves[i], expected) << "row of " << count << " at " << i;
            ASSERT_EQ(widened[i], mlrt::halfToFloat(expected)) << "row of " << count << " at " << i;
            ASSERT_EQ(rounded[i], mlrt::halfToFloat(expected)) << "row of " << count << " at " << i;
            ASSERT_EQ(std::signbit(rounded[i]), std::signbit(values[i])) << "row of " << count << " at " << i;
        }
    }
}

}
