#include "capture/CaptureTimes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr qint64 frames = 882; // 20 ms
constexpr qint64 chunkUs = 20000;

struct Chunk {
    qint64 capturedUs;
    qint64 readLateUs;
};

} // namespace

// Chunks are read late by varying amounts; from the chunk given on, each start must be its true
// capture time within a millisecond.
TEST(CaptureTimesTest, ChunksKeepTheirCaptureTimesThroughLateReadsPausesAndLosses)
{
    struct Case {
        std::string name;
        std::function<std::vector<Chunk>()> chunks;
        size_t settledFrom;
    };
    auto steady = [](int count, qint64 fromUs, std::function<qint64(int)> late) {
        std::vector<Chunk> chunks;
        for (int i = 0; i < count; ++i)
            chunks.push_back({fromUs + i * chunkUs, late(i)});
        return chunks;
    };
    auto joined = [](std::vector<Chunk> a, const std::vector<Chunk>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases{
        {"two of three reads late", [&] { return steady(100, 0, [](int i) { return i % 3 ? 15000 : 0; }); }, 0},
        {"the first read late", [&] { return steady(50, 0, [](int i) { return i == 0 ? 30000 : 0; }); }, 1},
        {"a second without sound",
         [&] { return joined(steady(25, 0, [](int) { return 0; }), steady(25, 25 * chunkUs + 1000000, [](int) { return 0; })); },
         0},
        {"a lost 50 ms",
         [&] { return joined(steady(25, 0, [](int) { return 0; }), steady(60, 25 * chunkUs + 50000, [](int) { return 0; })); },
         25 + 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureTimes times(rate);
        const std::vector<Chunk> chunks = c.chunks();
        for (size_t i = 0; i < chunks.size(); ++i) {
            const qint64 start = times.chunkStart(chunks[i].capturedUs + chunkUs + chunks[i].readLateUs, frames);
            if (i >= c.settledFrom) {
                EXPECT_NEAR(double(start), double(chunks[i].capturedUs), 1000.0) << "chunk " << i;
            }
        }
    }
}

// Sources hand out blocks from a fiftieth of a second to seconds long (a source with a fixed latency of its
// own). However long a block, a late read of one is no gap: every block keeps its capture time, so blocks
// are laid end to end, and a source that stops for a while still leaves that while between them.
TEST(CaptureTimesTest, BlocksOfAnyLengthKeepTheirCaptureTimes)
{
    struct Pattern {
        std::string name;
        std::function<qint64(int)> lateUs;
        // The block after which the source stops for a while, if it does.
        int stopsAfter = -1;
    };
    const std::vector<Pattern> patterns{
        {"read on time", [](int) { return 0; }},
        {"read up to 24 ms late", [](int i) { return (i % 3) * 12000; }},
        {"read up to 150 ms late", [](int i) { return i % 4 == 1 ? 150000 : 0; }},
        {"stopping for 3 s", [](int i) { return (i % 3) * 12000; }, 5},
    };
    for (const qint64 blockUs : {qint64(20000), qint64(200000), qint64(2000000)}) {
        for (const Pattern& p : patterns) {
            SCOPED_TRACE(p.name + ", blocks of " + std::to_string(blockUs / 1000) + " ms");
            CaptureTimes times(rate);
            const qint64 blockFrames = blockUs * rate / 1000000;
            qint64 capturedUs = 0;
            for (int i = 0; i < 30; ++i) {
                const qint64 start = times.chunkStart(capturedUs + blockUs + p.lateUs(i), blockFrames);
                EXPECT_NEAR(double(start), double(capturedUs), 1000.0) << "block " << i;
                capturedUs += blockFrames * 1000000 / rate + (i == p.stopsAfter ? 3000000 : 0);
            }
        }
    }
}
