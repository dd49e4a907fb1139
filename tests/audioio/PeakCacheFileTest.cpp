/*
 * Checks that waveform peaks survive encoding and decoding, that altered bytes or a differing
 * source stamp are refused with an exact message, and that an hour of peaks stays small. The tests
 * share one stamp and a generated set of peaks. The refusal test encodes these afresh for each row
 * of a table, applies that row's damage and decodes against that row's stamp.
 */
#include "audioio/PeakCacheFile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace audioio;

namespace {

const SourceStamp source{123456, 1'700'000'000'123'456'789, 0xfeedfacecafebeefull};

// Yields 500 low and high pairs, 1000 values in all. The modulo keeps them within -127 to 127: i =
// 127 gives -127 and 127, and i = 128 starts again at 0.
WaveformPeaks sample()
{
    WaveformPeaks peaks;
    peaks.peaksPerSecond = 200;
    for (int i = 0; i < 500; ++i) {
        peaks.pairs.push_back(std::int8_t(-(i % 128)));
        peaks.pairs.push_back(std::int8_t(i % 128));
    }
    return peaks;
}

// Overwrites eight bytes, lowest first, so 501 is stored as f5 01 and six zeros. The caller must
// ensure that at + 8 does not pass the end.
void putU64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

} // namespace

TEST(PeakCacheFile, RoundTripsThePeaks)
{
    const WaveformPeaks peaks = sample();
    const auto bytes = PeakCacheFile::encode(peaks, source);
    EXPECT_EQ(bytes.size(), PeakCacheFile::headerSize + 1000 + PeakCacheFile::checksumSize);
    const auto decoded = PeakCacheFile::decode(bytes, source);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->peaksPerSecond, 200);
    EXPECT_EQ(decoded->pairs, peaks.pairs);
}

TEST(PeakCacheFile, RefusesEveryDamagedOrForeignCache)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        SourceStamp expected;
        std::string reason;
    };
    // Each stamp differs from the encoded one in a single field, so a refusal can come only from
    // that field.
    SourceStamp touched = source;
    touched.modifiedNs += 1;
    SourceStamp grown = source;
    grown.size += 1;
    SourceStamp elsewhere = source;
    elsewhere.pathHash ^= 1;
    // Offsets are tied to the encoded layout and must move with it. The overflowing count is 2^63,
    // which wraps to 0 when doubled in 64 bits, so a plain size comparison could miss it.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, source, "the waveform cache is truncated"},
        {"header cut short", [](auto& b) { b.resize(30); }, source, "the waveform cache is truncated"},
        {"body cut short", [](auto& b) { b.resize(b.size() - 7); }, source, "the waveform cache is damaged"},
        {"extra bytes", [](auto& b) { b.push_back(0); }, source, "the waveform cache is damaged"},
        {"garbage", [](auto& b) { std::fill(b.begin(), b.end(), 0x5a); }, source, "the file is not a waveform cache"},
        {"other version", [](auto& b) { b[8] = 2; }, source, "the waveform cache has another format version"},
        {"rate zero", [](auto& b) { b[12] = b[13] = 0; }, source, "the waveform cache is damaged"},
        {"rate absurd", [](auto& b) { b[15] = 0x7f; }, source, "the waveform cache is damaged"},
        {"count beyond the file", [](auto& b) { putU64(b, 40, 501); }, source, "the waveform cache is damaged"},
        {"count overflowing", [](auto& b) { putU64(b, 40, ~0ull / 2 + 1); }, source, "the waveform cache is damaged"},
        {"a flipped peak", [](auto& b) { b[100] ^= 0x10; }, source, "the waveform cache is damaged"},
        {"a flipped checksum", [](auto& b) { b.back() ^= 1; }, source, "the waveform cache is damaged"},
        {"media touched", [](auto&) {}, touched, "the media file changed since its waveform was made"},
        {"media grown", [](auto&) {}, grown, "the media file changed since its waveform was made"},
        {"another file", [](auto&) {}, elsewhere, "the waveform cache is of another file"},
    };
    for (const Case& c : cases) {
        auto bytes = PeakCacheFile::encode(sample(), source);
        c.damage(bytes);
        const auto decoded = PeakCacheFile::decode(bytes, c.expected);
        // Stops at the first accepted row, as there would be no error to compare; the label tells
        // which row it was.
        ASSERT_FALSE(decoded.ok()) << c.what;
        EXPECT_EQ(decoded.error(), c.reason) << c.what;
    }
}

TEST(PeakCacheFile, KeepsAnHourWithinTwoMegabytes)
{
    // Uses the default rate, so raising that default can break the limit: at one byte per value,
    // 277 pairs a second take 1,994,400 bytes, while 278 take 2,001,600.
    WaveformPeaks hour;
    hour.pairs.assign(2 * 3600 * std::size_t(hour.peaksPerSecond), 0);
    EXPECT_LE(PeakCacheFile::encode(hour, source).size(), 2u * 1000 * 1000);
}
