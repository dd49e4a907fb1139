#include "sottovox/LogProbabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace sottovox;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

mlrt::MultiArray logitsOf(const std::vector<float>& row)
{
    auto logits = mlrt::MultiArray::make({1, 1, int64_t(row.size())}, mlrt::ElementType::float32).value();
    std::copy(row.begin(), row.end(), static_cast<float*>(logits.data()));
    return logits;
}

// The same values every other element of a wider array, so the view steps over the gaps.
mlrt::MultiArray stridedOf(const std::vector<float>& row)
{
    auto backing = mlrt::MultiArray::make({int64_t(row.size()), 2}, mlrt::ElementType::float32).value();
    auto* x = static_cast<float*>(backing.data());
    for (size_t i = 0; i < row.size(); ++i) {
        x[2 * i] = row[i];
        x[2 * i + 1] = 1e9f;
    }
    return backing.view({1, 1, int64_t(row.size())}, 0, {0, 0, 2}).value();
}

// A row longer than one pass of running maxima, with v placed at each listed index over a floor of -5.
std::vector<float> rowWith(size_t size, std::vector<std::pair<size_t, float>> values)
{
    std::vector<float> row(size, -5.0f);
    for (const auto& [at, v] : values)
        row[at] = v;
    return row;
}

}

// The largest logit and the first place it stands, over a range, in rows whose largest falls in the
// running maxima's lanes, in the tail after them, twice, beside NaN, or nowhere.
TEST(LogProbabilitiesTest, TheLargestAndItsFirstPlace)
{
    struct Case {
        const char* name;
        std::vector<float> row;
        int64_t begin, end;
        float maximum;
        int64_t argmax;
    };
    const Case cases[] = {
        {"in a lane", rowWith(19, {{5, 3.0f}}), 0, 19, 3.0f, 5},
        {"in the tail", rowWith(19, {{17, 3.0f}}), 0, 19, 3.0f, 17},
        {"a tie keeps the first", rowWith(19, {{14, 3.0f}, {3, 3.0f}, {18, 3.0f}}), 0, 19, 3.0f, 3},
        {"NaN is passed over", rowWith(19, {{0, notANumber}, {9, notANumber}, {11, 2.0f}}), 0, 19, 2.0f, 11},
        {"a range skips what is outside", rowWith(30, {{2, 9.0f}, {21, 4.0f}}), 10, 30, 4.0f, 21},
        {"every logit forbidden", std::vector<float>(19, -inf), 0, 19, -inf, 0},
        {"an empty range", rowWith(19, {}), 7, 7, -inf, 0},
    };
    for (const Case& c : cases)
        for (const auto& logits : {logitsOf(c.row), stridedOf(c.row)}) {
            SCOPED_TRACE(c.name);
            const LogitsView view(logits);
            EXPECT_EQ(LogProbabilities::maximum(view, c.begin, c.end), c.maximum);
            const LogProbabilities::Normaliser n = LogProbabilities::normalise(view, c.begin, c.end);
            EXPECT_EQ(n.maximum, c.maximum);
            EXPECT_EQ(n.argmax, c.argmax);
        }
}
