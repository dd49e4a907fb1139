/*
 * Pins logSumExp, matrixVectorProduct and linear resampling to small results worked out by hand.
 * makeLinearResamplingMap holds two source indices and two weights per target position, and
 * applyLinearResampling blends a vector through them. The small maps are therefore checked by
 * their fields first and by the values they give second, while a last sweep over many sizes checks
 * the bounds.
 */
#include "marlowave/offline/LinearResamplingMap.h"
#include "marlowave/offline/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace marlowave;

TEST(LogSumExp, StableAndEmpty)
{
    EXPECT_NEAR(logSumExp({0, 0}), std::log(2.0f), 1e-6);
    EXPECT_FLOAT_EQ(logSumExp({-1000, 0}), 0.0f);
    // exp(1000) overflows a float, so the maximum has to be factored out first: 1000 + log(1 + 1).
    EXPECT_FLOAT_EQ(logSumExp({1000, 1000}), 1000.0f + std::log(2.0f));
    // A sum of no terms is 0, and its logarithm is minus infinity.
    EXPECT_EQ(logSumExp({}), -std::numeric_limits<float>::infinity());
    EXPECT_NEAR(logSumExp({std::log(1.0f), std::log(2.0f), std::log(3.0f)}), std::log(6.0f), 1e-6);
}

TEST(MatrixVectorProduct, RowsAndDegenerateShapes)
{
    EXPECT_EQ(matrixVectorProduct({{1, 2}, {3, 4}}, {1, 1}), (std::vector<float>{3, 7}));
    EXPECT_EQ(matrixVectorProduct({{1, 2, 3}}, {0.5f, -1, 2}), (std::vector<float>{4.5f}));
    EXPECT_TRUE(matrixVectorProduct({}, {1, 2}).empty());
    // Two rows without columns still give two sums of 0, while the case above has no rows and so
    // gives no sums.
    EXPECT_EQ(matrixVectorProduct({{}, {}}, {}), (std::vector<float>{0, 0}));
}

TEST(LinearResampling, ShrinkAndStretch)
{
    // These numbers fit target centres laid over the source: (i + 0.5) * 4 / 2 - 0.5 gives 0.5 and
    // 2.5, halfway between samples 0 and 1 and samples 2 and 3.
    const LinearResamplingMap shrink = makeLinearResamplingMap(4, 2);
    EXPECT_EQ(shrink.lowerIndices, (std::vector<int>{0, 2}));
    EXPECT_EQ(shrink.upperIndices, (std::vector<int>{1, 3}));
    EXPECT_EQ(shrink.lowerWeights, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(shrink.maxIndex, 3);
    EXPECT_EQ(applyLinearResampling({1, 2, 3, 4}, shrink), (std::vector<float>{1.5f, 3.5f}));

    // Here (i + 0.5) * 2 / 4 - 0.5 gives -0.25, 0.25, 0.75 and 1.25, and the outer two are held at
    // 0 and 1. Position 0.25 then reads 0.75 * 10 + 0.25 * 20 = 12.5.
    const LinearResamplingMap stretch = makeLinearResamplingMap(2, 4);
    EXPECT_EQ(stretch.lowerIndices, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(stretch.upperIndices, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(stretch.lowerWeights, (std::vector<float>{1, 0.75f, 0.25f, 1}));
    EXPECT_EQ(stretch.upperWeights, (std::vector<float>{0, 0.25f, 0.75f, 0}));
    EXPECT_EQ(applyLinearResampling({10, 20}, stretch), (std::vector<float>{10, 12.5f, 17.5f, 20}));
}

TEST(LinearResampling, IdentitySingleSourceAndEmptyInput)
{
    const LinearResamplingMap identity = makeLinearResamplingMap(5, 5);
    EXPECT_EQ(identity.lowerIndices, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(identity.upperWeights, (std::vector<float>(5, 0.0f)));
    EXPECT_EQ(applyLinearResampling({1, 2, 3, 4, 5}, identity), (std::vector<float>{1, 2, 3, 4, 5}));

    const LinearResamplingMap single = makeLinearResamplingMap(1, 3);
    EXPECT_EQ(single.lowerIndices, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(single.upperIndices, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(single.maxIndex, 0);
    EXPECT_EQ(applyLinearResampling({7}, single), (std::vector<float>{7, 7, 7}));

    // The map has 293 entries pointing into 589 samples, yet empty input must give an empty result
    // rather than be read through them.
    EXPECT_TRUE(applyLinearResampling({}, makeLinearResamplingMap(589, 293)).empty());
}

TEST(LinearResampling, EdgesStayInsideTheSource)
{
    for (int source : {2, 7, 293, 589})
        for (int target : {1, 3, 293, 589, 1000}) {
            const LinearResamplingMap map = makeLinearResamplingMap(source, target);
            // The count is asserted before the loop because the loop indexes the map's vectors up
            // to target.
            ASSERT_EQ(map.targetCount, target);
            for (int i = 0; i < target; ++i) {
                ASSERT_GE(map.lowerIndices[i], 0);
                ASSERT_LT(map.upperIndices[i], source);
                ASSERT_NEAR(map.lowerWeights[i] + map.upperWeights[i], 1.0f, 1e-6);
            }
            EXPECT_LE(map.maxIndex, source - 1);
        }
}
