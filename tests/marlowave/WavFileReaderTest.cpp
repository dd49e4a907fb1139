/*
 * Builds small 16-bit WAV files byte by byte, writes them to disk and checks what
 * WavFileReader::read16kMono makes of them. The good files cover an extra chunk before the audio,
 * data longer than one read block, mixing to mono with resampling, and the largest accepted
 * channel count. The bad ones must come back as errors, some with a given text. The channel test
 * reads on a separate thread with a time limit, so a read that hangs becomes a test failure.
 */
#include <marlowave/WavFileReader.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace marlowave;

namespace {

// Appends the lowest byte first, the order WAV files use whatever the host's own.
void put32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

void put16(std::string& bytes, std::uint16_t value)
{
    bytes += char(value & 0xFF);
    bytes += char(value >> 8);
}

// A 16-bit WAV with an extra chunk between "fmt " and "data", as editors write them.
std::string wav(int channels, int rate, const std::vector<std::int16_t>& frames, const std::string& extraChunk)
{
    // The fields follow the fixed order of a PCM "fmt " chunk, 16 bytes in all; format tag 1 is
    // integer PCM.
    std::string fmt;
    put16(fmt, 1);
    put16(fmt, std::uint16_t(channels));
    put32(fmt, std::uint32_t(rate));
    put32(fmt, std::uint32_t(rate * channels * 2));
    // The field has 16 bits, so 40000 channels wrap: 80000 is stored as 14464. The channel count
    // itself still fits.
    put16(fmt, std::uint16_t(channels * 2));
    put16(fmt, 16);
    std::string body = "WAVEfmt ";
    put32(body, 16);
    body += fmt;
    body += extraChunk;
    body += "data";
    put32(body, std::uint32_t(frames.size() * 2));
    // The values are interleaved samples, one per channel in turn, so a stereo frame takes two of
    // them.
    for (std::int16_t value : frames)
        put16(body, std::uint16_t(value));
    std::string file = "RIFF";
    put32(file, std::uint32_t(body.size()));
    return file + body;
}

// Uses one fixed path, so a later call replaces the file; read it before writing the next. HOME
// must be set, as a null pointer cannot become a string.
std::string written(const std::string& bytes)
{
    const std::string path = std::string(std::getenv("HOME")) + "/reader-test.wav";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The reader's answer, or nothing while it still reads long after any of these small files could take;
// a reader that never ends is left behind on its own thread.
std::optional<Result<std::vector<float>>> readWithinCeiling(const std::string& path)
{
    // Shared ownership keeps the promise alive for the detached thread if this function has
    // already given up and returned.
    auto answer = std::make_shared<std::promise<Result<std::vector<float>>>>();
    auto future = answer->get_future();
    // A detached thread is needed here: a future from std::async would wait for the read in its
    // destructor and defeat the limit. The path is copied for the same reason as the promise is
    // shared.
    std::thread([answer, path] { answer->set_value(WavFileReader::read16kMono(path)); }).detach();
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

}

TEST(WavFileReader, FindsTheDataChunkPastOtherChunks)
{
    std::string list = "LIST";
    // The size says 5 while 6 bytes follow, so a reader that ignores the padding looks for the
    // next chunk one byte too early.
    put32(list, 5);
    list += std::string("abcde") + '\0'; // odd size, padded
    // 70000 samples are 140000 bytes, more than two blocks of 64 KiB.
    std::vector<std::int16_t> frames(70000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = std::int16_t(i % 2 ? 16384 : -16384);
    auto samples = WavFileReader::read16kMono(written(wav(1, 16000, frames, list)));
    ASSERT_TRUE(samples) << samples.error().description();
    ASSERT_EQ(samples->size(), frames.size()) << "read across several blocks";
    // 16-bit samples are divided by 32768, so -16384 becomes -0.5. Even positions are negative and
    // odd ones positive, which makes the last sample 0.5.
    EXPECT_EQ(samples.value()[0], -0.5f);
    EXPECT_EQ(samples.value()[69999], 0.5f);
}

TEST(WavFileReader, MixesChannelsAndResamples)
{
    std::vector<std::int16_t> stereo;
    // One second at 32 kHz, so 16000 samples remain at 16 kHz. The channels hold 0.5 and 0, and
    // their mean is 0.25.
    for (int i = 0; i < 32000; ++i) {
        stereo.push_back(16384);
        stereo.push_back(0);
    }
    auto samples = WavFileReader::read16kMono(written(wav(2, 32000, stereo, "")));
    ASSERT_TRUE(samples) << samples.error().description();
    EXPECT_EQ(samples->size(), 16000u);
    EXPECT_FLOAT_EQ(samples.value()[100], 0.25f);
}

TEST(WavFileReader, RefusesWhatIsNotAWav)
{
    EXPECT_FALSE(WavFileReader::read16kMono(written("RIFF\x04\0\0\0JUNK")));
    std::string truncated = wav(1, 16000, std::vector<std::int16_t>(100, 1), "");
    // Drops the last 50 of 200 audio bytes; the header keeps its sizes and so promises more than
    // the file holds.
    truncated.resize(truncated.size() - 50);
    auto result = WavFileReader::read16kMono(written(truncated));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description().find("it is cut short: its header promises 200 bytes of audio, the file holds 150"), std::string::npos);
    EXPECT_FALSE(WavFileReader::read16kMono(std::string(std::getenv("HOME")) + "/missing.wav"));
}

// A frame beyond 64 KiB (more than 32,768 channels of 16 bits) once left every block empty and the read
// never ended. libsndfile takes at most 1024 channels, and so does this reader, saying why.
TEST(WavFileReader, ReadsUpTo1024ChannelsAndRefusesMoreAtOnce)
{
    // 1024 and 1025 sit on both sides of the limit; 40000 channels make a frame of 80000 bytes,
    // larger than 64 KiB.
    const struct {
        int channels;
        bool read;
    } cases[] = {{1024, true}, {1025, false}, {40000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // Two frames with 8192 in all channels; the mix keeps the value, 8192 / 32768 = 0.25.
        const auto result = readWithinCeiling(written(wav(c.channels, 16000, std::vector<std::int16_t>(std::size_t(c.channels) * 2, 8192), "")));
        // Two layers are tested in turn: an empty optional means the time ran out, while *result
        // tells whether the finished read succeeded.
        if (!result) {
            ADD_FAILURE() << "the read never ended";
        } else if (c.read) {
            ASSERT_TRUE(*result) << result->error().description();
            EXPECT_EQ(result->value(), std::vector<float>(2, 0.25f));
        } else if (*result) {
            ADD_FAILURE() << "a file of " << c.channels << " channels was read";
        } else {
            EXPECT_NE(result->error().description().find("claims " + std::to_string(c.channels) + " channels, more than the 1024"),
                      std::string::npos)
                << result->error().description();
        }
    }
}
