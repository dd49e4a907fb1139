/*
 * Checks the array type's element access, ownership and bounds, both on memory it allocates and on
 * memory wrapped from outside. Values are written through one route and read through another, such
 * as the raw buffer, a view or the source array, so a wrong stride or offset shows up as a
 * misplaced value. Requests that can't be met have to come back as failed results.
 */
#include "mlrt/Float16.h"
#include "mlrt/MultiArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace mlrt;

namespace {

// Rows padded to 16 elements, as aligned arrays lay them out.
std::vector<int64_t> paddedStrides(const std::vector<int64_t>& shape)
{
    // The last stride stays 1, and the loop fills the others from the inside out. For {2, 3, 10}
    // the row of 10 rounds up to 16, then 16 * 3 = 48, giving {48, 16, 1}. A one-dimensional shape
    // skips the loop and gets no padding.
    std::vector<int64_t> strides(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = (i == shape.size() - 1 ? (shape[i] + 15) / 16 * 16 : strides[i] * shape[i]);
    return strides;
}

}

TEST(MultiArrayTest, ReadsAndWritesThroughPaddedStrides)
{
    struct Case {
        std::vector<int64_t> shape;
        std::vector<int64_t> strides;
    };
    const Case cases[] = {{{3, 100}, {112, 1}}, {{2, 3, 10}, {48, 16, 1}}, {{2, 1, 640}, {640, 640, 1}}, {{256}, {1}}};
    for (const Case& c : cases) {
        ASSERT_EQ(paddedStrides(c.shape), c.strides);
        const int64_t span = c.shape[0] * c.strides[0];
        // Written values count up from 0, so a -1 left in the memory marks an element that was
        // never written.
        std::vector<float> memory(size_t(span), -1.0f);
        auto array = MultiArray::wrap(memory.data(), c.shape, ElementType::float32, c.strides);
        ASSERT_TRUE(array);
        for (int64_t i = 0; i < array.value().count(); ++i)
            array.value().setValue(i, double(i));
        // Element i in row-major order lands at its strided place; the padding is untouched.
        const int64_t rowLength = c.shape.back();
        // A single dimension has no row stride; 0 also turns off the padding check below.
        const int64_t rowStride = c.shape.size() == 1 ? 0 : c.strides[c.strides.size() - 2];
        // In {2, 3, 10}, element 25 is row 2, column 5, and lands at 2 * 16 + 5 = 37. Row number
        // times row stride is enough because only rows are padded, not the outer dimensions.
        for (int64_t i = 0; i < array.value().count(); ++i)
            EXPECT_EQ(memory[size_t(i / rowLength * rowStride + i % rowLength)], float(i));
        if (rowStride > rowLength) {
            EXPECT_EQ(memory[size_t(rowLength)], -1.0f);
        }
        if (c.shape.size() == 2) {
            EXPECT_EQ(array.value().linearOffset({1, 2}), c.strides[0] + 2);
        }
    }
}

TEST(MultiArrayTest, HalfFillRoundTripsTheMaskValue)
{
    auto array = MultiArray::make({1, 448}, ElementType::float16);
    ASSERT_TRUE(array);
    array.value().fill(-10000.0);
    // Halves between 8192 and 16384 are 8 apart and 10000 is a multiple of 8, so exact equality is
    // right here.
    for (int64_t i = 0; i < 448; ++i)
        ASSERT_EQ(array.value().value(i), -10000.0);
    EXPECT_EQ(halfToFloat(floatToHalf(-10000.0f)), -10000.0f);
    EXPECT_EQ(static_cast<const uint16_t*>(array.value().data())[447], floatToHalf(-10000.0f));
}

// Small arrays come from the heap, window-sized ones from mapped pages; either way a new array starts
// zeroed, even in memory an array just dropped had filled.
TEST(MultiArrayTest, MadeArraysStartZeroedAndAligned)
{
    for (std::vector<int64_t> shape : {std::vector<int64_t>{3, 10}, std::vector<int64_t>{480000}})
        for (ElementType type : {ElementType::float16, ElementType::float32, ElementType::float64, ElementType::int32})
            for (int round = 0; round < 2; ++round) {
                // The array dies at the end of each round, so the second round may be given the
                // memory that the first filled with 7.
                auto array = MultiArray::make(shape, type);
                ASSERT_TRUE(array);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(array.value().data()) % 64, 0u);
                const int64_t count = array.value().count();
                int64_t nonZero = 0;
                // Counting first gives one failure for the whole array instead of one for each
                // element.
                for (int64_t i = 0; i < count; ++i)
                    nonZero += array.value().value(i) != 0.0;
                EXPECT_EQ(nonZero, 0) << "round " << round << " of " << count << " elements";
                array.value().fill(7);
                EXPECT_EQ(array.value().value(count - 1), 7.0);
            }
}

TEST(MultiArrayTest, ExternalMemoryDeleterRunsWhenTheLastCopyGoes)
{
    int deleted = 0;
    void* memory = std::malloc(64 * sizeof(int32_t));
    {
        auto array = MultiArray::wrap(memory, {8, 8}, ElementType::int32, {}, [&deleted](void* p) {
            ++deleted;
            std::free(p);
        });
        ASSERT_TRUE(array);
        MultiArray copy = array.value();
        auto view = copy.view({8}, 8);
        ASSERT_TRUE(view);
        // Assigning over the array drops the first of three holders; the copy and the view remain.
        array = MultiArray::wrap(memory, {1}, ElementType::int32); // a borrowed array has no deleter
        EXPECT_EQ(deleted, 0);
        copy = MultiArray();
        EXPECT_EQ(deleted, 0); // the view still holds the memory
    }
    EXPECT_EQ(deleted, 1);
}

TEST(MultiArrayTest, ViewsShareMemoryAndStayInside)
{
    auto source = MultiArray::make({4, 10}, ElementType::float32);
    ASSERT_TRUE(source);
    // Offset 20 is the start of row 2 in rows of 10, so the view's element 3 is the source's {2,
    // 3}.
    auto view = source.value().view({10}, 20);
    ASSERT_TRUE(view);
    view.value().setValue(3, 5.5);
    EXPECT_EQ(source.value().valueAt({2, 3}), 5.5);
    EXPECT_EQ(view.value().storageId(), source.value().storageId());

    EXPECT_TRUE(source.value().view({10}, 30)); // ends exactly at the last element
    const auto tooFar = source.value().view({10}, 31);
    ASSERT_FALSE(tooFar);
    EXPECT_EQ(tooFar.error().code, Error::Code::invalidArray);
    // The last element would be at 40 + 9 = 49, while the source ends at 39.
    EXPECT_FALSE(source.value().view({2, 10}, 0, {40, 1})); // strides that reach past the end
    EXPECT_FALSE(source.value().view({4}, -1));
}

TEST(MultiArrayTest, RefusesImpossibleShapes)
{
    EXPECT_FALSE(MultiArray::make({-1, 4}, ElementType::float32));
    // The count would be 2^80, which overflows 64 bits, so the multiplication itself has to be
    // checked.
    EXPECT_FALSE(MultiArray::make({int64_t(1) << 40, int64_t(1) << 40}, ElementType::float32));
    float value = 0;
    // One stride for two dimensions: the ranks have to match.
    EXPECT_FALSE(MultiArray::wrap(&value, {1, 1}, ElementType::float32, {1}));
    EXPECT_FALSE(MultiArray::wrap(nullptr, {1}, ElementType::float32));
}
