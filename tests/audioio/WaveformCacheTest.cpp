/*
 * Checks when WaveformCache::load() reuses a cache file and when it makes the peaks again. The
 * fixture supplies one media file and one cache path, and its load() helper runs against whatever
 * the cache member holds at that moment. The tests alter the cache or the media between loads,
 * then read remadeBecause, where an empty text means the cache was used.
 */
#include "MediaFixtures.h"

#include "audioio/PeakCacheFile.h"
#include "audioio/WaveformCache.h"

#include <fstream>

using namespace audioio;

namespace {

// A file that cannot be opened gives an empty vector, which the caller has to check for.
std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

class WaveformCacheTest : public MediaFixtures {
protected:
    void SetUp() override
    {
        MediaFixtures::SetUp();
        media = toneInSilence("tone.wav");
        cache = path("tone.peaks");
    }

    // A failed load is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value. The test then goes on with an empty Loaded.
    WaveformCache::Loaded load(const std::string& from)
    {
        auto loaded = WaveformCache::load(cache, {"/usr/bin/ffmpeg", from, 5.0, 2, 200});
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message());
        return loaded.ok() ? loaded.value() : WaveformCache::Loaded{};
    }

    std::string media;
    std::string cache;
};

TEST_F(WaveformCacheTest, MakesTheCacheOnceAndReadsItAfter)
{
    const auto first = load(media);
    EXPECT_EQ(first.remadeBecause, "there is no waveform cache yet");
    EXPECT_EQ(first.writeProblem, "");
    const auto written = bytesOf(cache);
    ASSERT_FALSE(written.empty());
    // A marked cache proves the second load read it instead of decoding again.
    const auto stamp = SourceStamp::of(media);
    // The marked copy is written with the media's current stamp, so it still passes as that file's
    // cache and differs only in its first value.
    WaveformPeaks marked = first.peaks;
    marked.pairs[0] = 99;
    ASSERT_FALSE(PeakCacheFile::write(cache, marked, stamp.value()).has_value());
    const auto second = load(media);
    EXPECT_EQ(second.remadeBecause, "");
    EXPECT_EQ(second.peaks.pairs, marked.pairs);
}

TEST_F(WaveformCacheTest, RemakesADamagedStaleOrForeignCache)
{
    const auto first = load(media);
    // spoil does the damage and returns the path to load next, which is the media itself except in
    // the last case.
    struct Case {
        const char* what;
        std::function<std::string()> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"truncated", [&] { std::filesystem::resize_file(cache, 20); return media; }, "the waveform cache is truncated"},
        {"garbage", [&] { std::ofstream(cache, std::ios::binary) << std::string(4000, '\x7f'); return media; },
         "the file is not a waveform cache"},
        {"media touched", [&] {
             // Only the modification time moves, by 5 s. The sound is unchanged, so the remade
             // peaks must still equal the first ones.
             std::filesystem::last_write_time(media, std::filesystem::last_write_time(media) + std::chrono::seconds(5));
             return media;
         }, "the media file changed since its waveform was made"},
        {"another file's cache", [&] {
             std::filesystem::copy_file(media, path("copy.wav"), std::filesystem::copy_options::overwrite_existing);
             return path("copy.wav");
         }, "the waveform cache is of another file"},
    };
    for (const Case& c : cases) {
        // Gives each case a valid cache to spoil, whatever the case before it left behind.
        load(media);
        const std::string from = c.spoil();
        const auto again = load(from);
        EXPECT_EQ(again.remadeBecause, c.reason) << c.what;
        EXPECT_EQ(again.peaks.pairs, first.peaks.pairs) << c.what;
        EXPECT_EQ(load(from).remadeBecause, "") << c.what << ": the remade cache is used next time";
    }
}

TEST_F(WaveformCacheTest, ShowsPeaksItCannotKeep)
{
    // The folder is never created, so writing must fail while the peaks still come back. Changing
    // the member is enough, since load() reads it on each call.
    cache = path("no-such-folder/tone.peaks");
    const auto loaded = load(media);
    EXPECT_GT(loaded.peaks.count(), 0u);
    EXPECT_EQ(loaded.writeProblem.rfind("Cannot write " + cache + ".part: ", 0), 0u) << loaded.writeProblem;
}
