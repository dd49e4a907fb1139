/*
 * Checks the audio path from input samples to 16 kHz mono floats, WAV bytes and streaming sources.
 * Synthetic ramps go through the converter either directly or by way of WAV files written under
 * HOME, and the results are compared with values worked out here. The streaming tests also follow
 * the life of the temporary file behind a disk-backed source, from its permissions to its removal.
 * They rely on HOME and XDG_RUNTIME_DIR being set, and the runtime folder has to be empty at the
 * end.
 */
#include "LogRecorder.h"

#include "marlowave/ArrayAudioSampleSource.h"
#include "marlowave/AudioConverter.h"
#include "marlowave/AudioWAV.h"
#include "marlowave/StreamingAudioSourceFactory.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <filesystem>
#include <sys/stat.h>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Interleaved frames where channel c of frame i is (i % 100) * 0.01 + c * 0.1.
AudioBuffer rampBuffer(double rate, int channels, std::int64_t frames, bool interleaved = true)
{
    AudioBuffer buffer{{rate, channels, interleaved}, frames, std::vector<float>(static_cast<size_t>(frames * channels))};
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float value = static_cast<float>(i % 100) * 0.01f + static_cast<float>(c) * 0.1f;
            // With 2 channels and 100 frames, channel 1 of frame 3 goes to index 3 * 2 + 1 = 7
            // when interleaved and 1 * 100 + 3 = 103 when planar.
            buffer.samples[static_cast<size_t>(interleaved ? i * channels + c : c * frames + i)] = value;
        }
    }
    return buffer;
}

// Sums in channel order and multiplies by the reciprocal instead of dividing. Some results are
// compared for exact equality, so another order of float operations could change the last bit and
// fail the test.
float average(const AudioBuffer& buffer, std::int64_t frame)
{
    float sum = buffer.sample(frame, 0);
    for (int c = 1; c < buffer.format.channelCount; ++c)
        sum += buffer.sample(frame, c);
    return sum * (1.0f / static_cast<float>(buffer.format.channelCount));
}

// libsndfile takes interleaved samples and a count of frames, not of values, so a planar buffer
// may be passed only when it is mono, where both layouts are the same. A second call with the same
// name overwrites the file.
std::string writeWav(const std::string& name, const AudioBuffer& buffer, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    const std::string path = (fs::path(std::getenv("HOME")) / name).string();
    SF_INFO info{};
    info.samplerate = static_cast<int>(buffer.format.sampleRate);
    info.channels = buffer.format.channelCount;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, buffer.samples.data(), buffer.frameLength);
    sf_close(file);
    return path;
}

}

TEST(AudioConverter, TargetFormatBuffersAreCopiedAndOthersConverted)
{
    LogRecorder recorder;
    AudioConverter converter;
    const AudioBuffer mono = rampBuffer(16000, 1, 1600, false);
    EXPECT_EQ(converter.resampleBuffer(mono).value(), mono.samples);
    EXPECT_TRUE(converter.resampleBuffer(AudioBuffer{{16000, 1, false}, 0, {}}).value().empty());
    EXPECT_TRUE(recorder.messages().empty());
    // Mono samples lie the same way in memory in both layouts, yet the interleaved flag alone is
    // enough to make the format differ from the target.
    EXPECT_FALSE(converter.matchesTargetFormat({16000, 1, true}));
    // The rate is compared with its fraction; rounding it to an integer first would let this one
    // pass.
    EXPECT_FALSE(converter.matchesTargetFormat({16000.5, 1, false}));

    auto stereo = converter.resampleBuffer(rampBuffer(44100, 2, 44100));
    ASSERT_TRUE(stereo);
    // One second of input should give about 16000 samples; the margin allows for the resampler's
    // edges.
    EXPECT_NEAR(static_cast<double>(stereo->size()), 16000.0, 2.0);
    ASSERT_EQ(recorder.messages(AppLogger::Level::debug).size(), 1u);
    // Finding the text at position 0 makes this a prefix test, since the output count that follows
    // may vary within the margin above.
    EXPECT_EQ(recorder.messages(AppLogger::Level::debug)[0].rfind("Audio conversion: 44100 samples → ", 0), 0u);
}

TEST(AudioConverter, ThreeOrMoreChannelsAreAveragedAndResampledLinearly)
{
    struct Case {
        double rate;
        int channels;
        std::int64_t frames;
        size_t expected;
        bool planar;
    };
    // The expected size is frames * 16000 / rate, so 500 frames at 8000 Hz become 1000 samples.
    const Case cases[] = {{16000, 6, 1000, 1000, false}, {48000, 4, 48000, 16000, true}, {8000, 3, 500, 1000, false}};
    for (const Case& c : cases) {
        LogRecorder recorder;
        const AudioBuffer buffer = rampBuffer(c.rate, c.channels, c.frames, !c.planar);
        auto out = AudioConverter().resampleBuffer(buffer);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), c.expected) << c.channels;
        const double step = c.rate / 16000.0;
        // The last two outputs are left out because frame j + 1 may not exist for them: at 8000 Hz
        // output 998 falls on frame 499, the last of 500.
        for (size_t i = 0; i + 2 < out->size(); i += 97) {
            const auto j = static_cast<std::int64_t>(static_cast<double>(i) * step);
            // At 8000 Hz the step is 0.5, so output 97 falls at 48.5 and mixes frames 48 and 49 in
            // equal parts.
            const auto f = static_cast<float>(static_cast<double>(i) * step - static_cast<double>(j));
            EXPECT_FLOAT_EQ(out.value()[i], average(buffer, j) * (1 - f) + average(buffer, j + 1) * f) << i;
        }
        if (c.rate == 16000) {
            EXPECT_TRUE(recorder.messages().empty());
        } else if (c.rate == 8000) {
            // Outputs 998 and 999 fall at 499.0 and 499.5. No frame follows 499, so both hold its
            // value.
            EXPECT_EQ(out.value()[c.expected - 1], average(buffer, c.frames - 1));
            EXPECT_EQ(out.value()[c.expected - 2], average(buffer, c.frames - 1));
        } else {
            EXPECT_EQ(recorder.messages(), std::vector<std::string>{"Manual resampling: 4 channels → mono, 48000.0Hz → 16000.0Hz"});
        }
    }
}

TEST(AudioConverter, FilesConvertInBlocksExactlyAsWholeBuffers)
{
    const AudioBuffer fourChannels = rampBuffer(48000, 4, 200'003);
    // The default float format stores the samples without rounding; 16-bit PCM would break the
    // exact comparison with the in-memory result below.
    const std::string path = writeWav("four.wav", fourChannels);
    AudioConverter converter;
    auto fromFile = converter.resampleAudioFile(path);
    ASSERT_TRUE(fromFile) << fromFile.error().message;
    // 200003 / 3 is 66667.67, and the fraction is dropped.
    EXPECT_EQ(fromFile->size(), 66667u);
    // Equality is exact, so an output whose two input frames lie in different blocks must still be
    // interpolated from both.
    EXPECT_EQ(fromFile.value(), converter.resampleBuffer(fourChannels).value());

    auto stereo = converter.resampleAudioFile(writeWav("stereo.wav", rampBuffer(22050, 2, 22050), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(stereo);
    EXPECT_NEAR(static_cast<double>(stereo->size()), 16000.0, 2.0);
    auto missing = converter.resampleAudioFile("/nonexistent/file.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Error::Kind::audioConversion);
}

TEST(AudioWAV, BytesAndHeaderFields)
{
    // Builds a little-endian value byte by byte, widening before the shift so that a high top byte
    // does not overflow a signed int.
    const auto read32 = [](const std::vector<std::uint8_t>& b, size_t at) {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    };
    auto wav = AudioWAV::makeWavData({0.25f, -0.5f}, 24000).value();
    ASSERT_EQ(wav.size(), 48u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 48 - 8 = 40.
    EXPECT_EQ(read32(wav, 4), 40u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(read32(wav, 16), 16u);
    // Two 16-bit fields read at once: the low half is format 1, PCM, and the high half is one
    // channel.
    EXPECT_EQ(read32(wav, 20), 0x00010001u);
    EXPECT_EQ(read32(wav, 24), 24000u);
    EXPECT_EQ(read32(wav, 28), 48000u);
    // The low half is 2 bytes per frame and the high half 16 bits per sample.
    EXPECT_EQ(read32(wav, 32), 0x00100002u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(read32(wav, 40), 4u);
    // The samples are scaled so that the peak of 0.5 becomes full range: 0.25 gives 0.5 * 32767 =
    // 16383.5, cut to 16383 (0x3FFF), and -0.5 gives -32767 (0x8001).
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()), (std::vector<std::uint8_t>{0xFF, 0x3F, 0x01, 0x80}));

    auto odd = AudioWAV::makeWavData({0.0f, 0.0f, 0.0f}, 22050.75).value();
    EXPECT_EQ(read32(odd, 24), 22050u);
    // The byte rate comes from the unrounded rate: 22050.75 * 2 = 44101.5, cut to 44101, where
    // doubling the stored 22050 would give 44100.
    EXPECT_EQ(read32(odd, 28), 44101u);
    // Silence has a peak of zero, which must not turn the scaling into a division by zero.
    EXPECT_TRUE(std::all_of(odd.begin() + 44, odd.end(), [](std::uint8_t b) { return b == 0; }));
    auto empty = AudioWAV::makeWavData({}, 16000).value();
    EXPECT_EQ(empty.size(), 44u);
    EXPECT_EQ(read32(empty, 4), 36u);
    EXPECT_FALSE(AudioWAV::makeWavData({0.1f}, -1));
    EXPECT_FALSE(AudioWAV::makeWavData({0.1f}, std::nan("")));
}

TEST(SampleSources, CopiesClampTheirRangeAndLeaveTheRestUntouched)
{
    const ArrayAudioSampleSource source(std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    struct Case {
        std::int64_t offset;
        std::int64_t count;
        std::vector<float> expected;
    };
    const float u = -1; // untouched
    // A negative offset moves to 0 and keeps its count, so -5 with 3 gives samples 0 to 2. A range
    // past the end is cut short, and a negative count copies nothing.
    const Case cases[] = {{0, 0, {u, u, u, u}},     {9, 10, {9, 10, 11, u}}, {-5, 3, {0, 1, 2, u}},
                          {12, 4, {u, u, u, u}},    {2, -4, {u, u, u, u}},   {3, 4, {3, 4, 5, 6}}};
    for (const Case& c : cases) {
        std::vector<float> destination(4, u);
        // The cap of 4 keeps the copy inside the destination; negative counts still get through to
        // the source.
        source.copySamples(destination.data(), c.offset, std::min<std::int64_t>(c.count, 4));
        EXPECT_EQ(destination, c.expected) << c.offset << "," << c.count;
    }
}

TEST(SampleSources, DiskBackedFilesArePrivateAndAlwaysRemoved)
{
    AudioBuffer mono = rampBuffer(16000, 1, 160'000, false);
    const std::string path = writeWav("mono16.wav", mono);
    StreamingAudioSourceFactory factory;
    LogRecorder recorder;
    auto made = factory.makeDiskBackedSource(path, 16000);
    ASSERT_TRUE(made) << made.error().message;
    auto source = made->source;
    EXPECT_EQ(source->sampleCount(), 160'000);
    const fs::path file = source->filePath();
    EXPECT_EQ(file.parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")));
    EXPECT_EQ(file.filename().string().rfind("marlowave-streaming-", 0), 0u);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // 160000 samples of 4 bytes each, so the file holds raw floats and no header.
    EXPECT_EQ(fs::file_size(file), 640'000u);
    std::vector<float> window(5);
    source->copySamples(window.data(), 100'050, 5);
    EXPECT_EQ(window, std::vector<float>(mono.samples.begin() + 100'050, mono.samples.begin() + 100'055));
    EXPECT_TRUE(recorder.messages(AppLogger::Level::warning).empty());
    source->cleanup();
    EXPECT_FALSE(fs::exists(file));

    auto resampled = factory.makeDiskBackedSource(writeWav("stereo44.wav", rampBuffer(44100, 2, 44100)), 16000);
    ASSERT_TRUE(resampled);
    const fs::path second = resampled->source->filePath();
    EXPECT_NEAR(static_cast<double>(resampled->source->sampleCount()), 16000.0, 2.0);
    // Cleanup is not called here: overwriting the result destroys the source it held, and that
    // alone has to remove the file.
    resampled = Error{Error::Kind::invalidInput, "dropped"};
    EXPECT_FALSE(fs::exists(second)) << "the last copy of a source takes its file with it";

    const std::string text = (fs::path(std::getenv("HOME")) / "notes.txt").string();
    std::ofstream(text) << "not audio";
    auto failed = factory.makeDiskBackedSource(text, 16000);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.rfind("Processing failed: Streaming audio source creation failed: ", 0), 0u);
    // Covers the failed attempt as well as the two sources before it.
    EXPECT_TRUE(fs::is_empty(std::getenv("XDG_RUNTIME_DIR")));
}
