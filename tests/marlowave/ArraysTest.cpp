/*
 * Checks how aligned arrays are laid out, pooled, viewed, cached and handed to models as named
 * features. The layout cases come first and the later numbers rest on them: rows are padded to 16
 * elements and allocations to 64 bytes. Identity is judged by storageId, so equal ids mean shared
 * memory and different ids mean separate memory. The tests share no state, as each one builds its
 * own arrays, optimizer or cache.
 */
#include "LogRecorder.h"

#include "marlowave/ANEMemoryOptimizer.h"
#include "marlowave/ANEMemoryUtils.h"
#include "marlowave/ANEOptimizer.h"
#include "marlowave/MLArrayCache.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <mlrt/Float16.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace marlowave;
using mlrt::ElementType;
using Shape = std::vector<std::int64_t>;

TEST(AlignedArrays, StridesAndAllocationSizes)
{
    struct Case {
        Shape shape;
        ElementType type;
        Shape strides;
        size_t bytes;
    };
    // Strides round the last dimension up to 16 elements whatever the type, and the total is
    // rounded up to 64 bytes. For {2, 3, 10} a row of 10 takes 16, three rows take 48, and 2 * 48
    // * 4 bytes make 384. For {3, 10} in float16, 3 * 16 * 2 is 96, which becomes 128. The empty
    // shape still gets one block of 64.
    const Case cases[] = {
        {{1, 240000}, ElementType::float32, {240000, 1}, 960000},
        {{2, 1, 640}, ElementType::float32, {640, 640, 1}, 5120},
        {{2, 3, 10}, ElementType::float32, {48, 16, 1}, 384},
        {{3, 100}, ElementType::float32, {112, 1}, 1344},
        {{256}, ElementType::float32, {1}, 1024},
        {{1}, ElementType::int32, {1}, 64},
        {{3, 10}, ElementType::float16, {16, 1}, 128},
        {{10}, ElementType::float64, {1}, 128},
        {{}, ElementType::float32, {}, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ANEMemoryUtils::alignedStrides(c.shape), c.strides);
        EXPECT_EQ(ANEMemoryUtils::allocationBytes(c.shape, c.type), c.bytes);
    }
    auto array = ANEMemoryUtils::createAlignedArray({3, 10}, ElementType::float16, true);
    ASSERT_TRUE(array);
    EXPECT_TRUE(ANEMemoryUtils::isAligned64(array.value()));
    EXPECT_EQ(array->strides(), (Shape{16, 1}));
    const auto* bytes = static_cast<const unsigned char*>(array->data());
    // The whole block of 128 bytes is read, not just the 30 values, so the padding has to be zero
    // too.
    EXPECT_TRUE(std::all_of(bytes, bytes + 128, [](unsigned char b) { return b == 0; }));
}

TEST(AlignedArrays, Float16CopyFollowsRowPaddingAndRefusesOtherTypes)
{
    auto source = ANEOptimizer::createAlignedArray({2, 3}, ElementType::float32);
    ASSERT_TRUE(source);
    // Index i counts values, not storage slots: with rows of 3, element 3 opens the second row,
    // past the padding of the first. Each i + 0.5 is exact in float16, so the copy can be compared
    // for equality.
    for (int i = 0; i < 6; ++i)
        source->setValue(i, i + 0.5);
    auto copy = ANEOptimizer::makeFloat16Copy(source.value());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->type(), ElementType::float16);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(copy->value(i), i + 0.5) << i;
    auto refused = ANEOptimizer::makeFloat16Copy(ANEOptimizer::createAlignedArray({4}, ElementType::int32).value());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Input must be float32");
    EXPECT_EQ(refused.error().statusCode, -3);
}

TEST(BufferPool, PooledArraysAreSharedUntilTheShapeOrTypeChanges)
{
    ANEMemoryOptimizer optimizer;
    auto first = optimizer.getPooledBuffer("audio", {1, 80000}, ElementType::float32);
    ASSERT_TRUE(first);
    first->setValue(7, 0.25);
    auto same = optimizer.getPooledBuffer("audio", {1, 80000}, ElementType::float32);
    EXPECT_EQ(same->storageId(), first->storageId());
    EXPECT_EQ(same->value(7), 0.25);
    auto larger = optimizer.getPooledBuffer("audio", {1, 160000}, ElementType::float32);
    EXPECT_NE(larger->storageId(), first->storageId());
    // A changed shape gives a zeroed buffer; the 0.25 written at this index of the old one is not
    // carried over.
    EXPECT_EQ(larger->value(7), 0.0);
    auto otherType = optimizer.getPooledBuffer("audio", {1, 160000}, ElementType::int32);
    EXPECT_NE(otherType->storageId(), larger->storageId());
    optimizer.clearBufferPool();
    // otherType still holds the old storage, so an equal id here could only mean that the pool had
    // kept it.
    EXPECT_NE(optimizer.getPooledBuffer("audio", {1, 160000}, ElementType::int32)->storageId(), otherType->storageId());
}

TEST(BufferPool, ViewsAndSampleCopiesStayInBounds)
{
    ANEMemoryOptimizer optimizer;
    auto source = optimizer.createAlignedArray({1, 1024}, ElementType::float32).value();
    source.setValue(512, 3.0);
    struct Case {
        Shape shape;
        std::int64_t offset;
        bool made;
    };
    // The end of the view decides: 768 + 256 is exactly 1024 and fits, 769 + 256 is one too many.
    // A negative offset is accepted, not refused.
    const Case cases[] = {{{256}, 768, true},  {{256}, 769, false}, {{256}, -5, true},
                          {{2, 20}, 980, false}, // 40 elements fit, but rows padded to 32 reach past the end
                          {{1024}, 0, true},   {{1025}, 0, false}};
    for (const Case& c : cases) {
        auto view = optimizer.createZeroCopyView(source, c.shape, c.offset);
        EXPECT_EQ(bool(view), c.made) << c.offset;
        if (!view) {
            EXPECT_EQ(view.error().message, "Array bounds exceeded for zero-copy view.");
        }
    }
    auto window = optimizer.createZeroCopyView(source, {256}, 512).value();
    EXPECT_EQ(window.value(0), 3.0);
    EXPECT_EQ(window.storageId(), source.storageId());

    auto small = optimizer.createAlignedArray({10}, ElementType::float32).value();
    const std::vector<float> samples{1, 2, 3, 4, 5};
    // Only two of the five samples fit from index 8 on, so 1 and 2 land in the last two places and
    // the rest are dropped.
    optimizer.copySamples(samples, small, 8);
    // A negative offset counts as 0 and skips no samples: index 0 gets 1, where skipping three
    // would have put 4 there.
    optimizer.copySamples(samples, small, -3);
    EXPECT_EQ(small.value(0), 1.0);
    EXPECT_EQ(small.value(5), 0.0);
    EXPECT_EQ(small.value(8), 1.0);
    EXPECT_EQ(small.value(9), 2.0);
    auto integers = optimizer.createAlignedArray({10}, ElementType::int32).value();
    // Samples are not converted for an integer array, which stays as it was.
    optimizer.copySamples(samples, integers, 0);
    EXPECT_EQ(integers.value(0), 0.0);
}

TEST(ArrayCache, PrewarmCountsAndHandOutOrder)
{
    // The copies made of each shape are 100 / entries in whole numbers, at most 5: 3 entries would
    // allow 33 and get 5, 30 get 3, and 101 get none.
    const std::pair<int, size_t> cases[] = {{3, 5}, {25, 4}, {30, 3}, {100, 1}, {101, 0}};
    for (auto [entries, perEntry] : cases) {
        MLArrayCache cache;
        std::vector<MLArrayCache::Entry> list;
        for (int i = 0; i < entries; ++i)
            list.push_back({{1, i + 1}, ElementType::float32});
        cache.prewarm(list);
        EXPECT_EQ(cache.cachedCount({1, 1}, ElementType::float32), perEntry) << entries;
    }
    LogRecorder recorder;
    MLArrayCache cache;
    cache.prewarm({{{1, 240000}, ElementType::float32}, {{1}, ElementType::int32}, {{2, 1, 640}, ElementType::float32}});
    EXPECT_EQ(recorder.messages(), std::vector<std::string>{"Pre-warming cache with 3 shapes"});
    std::vector<std::uint64_t> handedOut;
    for (int i = 0; i < 6; ++i)
        handedOut.push_back(cache.getArray({1, 240000}, ElementType::float32)->storageId());
    // Ids grow as arrays are made, so falling ids mean that the array cached last is handed out
    // first. The sixth request finds the five used up and gets a newly made array, with a higher
    // id than the others.
    EXPECT_TRUE(std::is_sorted(handedOut.begin(), handedOut.begin() + 5, std::greater<>()));
    EXPECT_GT(handedOut[5], handedOut[0]);
    EXPECT_EQ(cache.cachedCount({1, 240000}, ElementType::float32), 0u);
    // The type is part of the key, and a handed out array no longer counts as cached.
    EXPECT_EQ(cache.cachedCount({1, 240000}, ElementType::int32), 0u);
    EXPECT_EQ(cache.cachedCount({1}, ElementType::int32), 5u);
}

TEST(FeatureProviders, BatchesPairUpAndForwardedFeaturesReplaceTheirName)
{
    auto array = [](double v) {
        auto a = ANEMemoryUtils::createAlignedArray({4}, ElementType::float32, true).value();
        a.setValue(0, v);
        return a;
    };
    // Pairs are made up to the shorter list: the third waveform has no mask and is left out.
    auto batch = ZeroCopyDiarizerFeatureProvider::makeBatch({array(1), array(2), array(3)}, {array(10), array(20)});
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[1].multiArray("waveform")->value(0), 2.0);
    EXPECT_EQ(batch[1].multiArray("mask")->value(0), 20.0);
    EXPECT_TRUE(ZeroCopyDiarizerFeatureProvider::makeBatch({}, {array(1)}).empty());
    // The waveform of batch[0] is passed on under the name "mask" and wins over the 99 given under
    // that name. It is the same storage, not a copy.
    auto forwarded = ZeroCopyDiarizerFeatureProvider::addingFeature(batch[0], "waveform", "mask",
                                                                    {{"mask", mlrt::FeatureValue(array(99))}});
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->featureNames(), std::vector<std::string>{"mask"});
    EXPECT_EQ(forwarded->multiArray("mask")->storageId(), batch[0].multiArray("waveform")->storageId());
    EXPECT_FALSE(ZeroCopyDiarizerFeatureProvider::addingFeature(batch[0], "absent", "x", {}));
}
