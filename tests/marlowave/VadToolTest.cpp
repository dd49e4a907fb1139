/*
 * Checks the command-line detector against the library it is built on. Both tests write a model
 * file, convert it into the model folder under a temporary base, and open a VadManager on that
 * base. They then format the library's own results as text and require the tool, started as a
 * child process with the same base and audio, to print exactly that. One covers whole-file
 * segments and a missing file, the other the streaming events of synthesized speech.
 */
#include "SileroVadTestFile.h"
#include "TempFolder.h"

#include "marlowave/ModelNames.h"
#include "marlowave/AudioConverter.h"
#include "marlowave/VadManager.h"

#include <mlrt/ModelConverters.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Gives the low bytes of value, lowest first, as RIFF fields are stored: le(16000, 2) is the bytes
// 0x80 0x3e.
std::string le(uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

// The size field counts the body alone. An odd body gets a zero byte after it, because RIFF chunks
// start at even offsets.
std::string chunk(const std::string& id, const std::string& body)
{
    return id + le(uint32_t(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// A float WAV whose data chunk comes after an odd-sized LIST chunk, so it does not start at byte 44.
void writeWav(const std::string& path, const std::vector<float>& samples)
{
    // Format tag 3 is floating point; then one channel, 16000 frames a second, 16000 * 4 = 64000
    // bytes a second, 4 bytes a frame and 32 bits a sample.
    const std::string format = le(3, 2) + le(1, 2) + le(16000, 4) + le(64000, 4) + le(4, 2) + le(32, 2);
    std::string data(samples.size() * 4, '\0');
    // Copies the floats in the machine's own byte order, which matches the file's on a
    // little-endian host.
    std::memcpy(data.data(), samples.data(), data.size());
    // The explicit length of 15 keeps the zero bytes inside the literal; without it the string
    // would end at the first one. With its pad byte the LIST chunk moves the first sample to byte
    // 68.
    const std::string body = "WAVE" + chunk("fmt ", format) + chunk("LIST", std::string("INFOISFT\x03\0\0\0ab\0", 15)) + chunk("data", data);
    std::ofstream(path, std::ios::binary) << "RIFF" << le(uint32_t(body.size()), 4) << body;
}

// Collects the command's standard output; errors are included only if the command redirects them.
// The status is what pclose reports, 0 for a clean exit, or -1 if the pipe could not be opened.
std::string run(const std::string& command, int& status)
{
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    // A line longer than the buffer arrives in several reads and is joined again by the appending.
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    status = pipe ? pclose(pipe) : -1;
    return output;
}

TEST(VadTool, ReadsTheWavDataChunkAndPrintsTheSegmentsTheDetectorFinds)
{
    TempFolder folder;
    const fs::path repo = folder.path() / "Models/silero-vad-coreml";
    fs::create_directories(repo);
    ASSERT_TRUE(SileroVadTestFile{}.write(folder.file("published.bin")));
    // The converter fills the folder that the manager and the tool look in, so it must run before
    // either.
    ASSERT_TRUE(mlrt::findModelConverter("silero-vad")->convert(folder.file("published.bin"), repo.string()));

    // Five full chunks and one of 100 samples, hence the six results expected below.
    std::vector<float> samples(5 * 4096 + 100);
    // The sine is loud in odd chunks, at 0.6, and faint in even ones, at 0.012, so reading from a
    // shifted offset changes the chunks the model sees.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.6f * std::sin(float(i) * 0.07f) * (i / 4096 % 2 ? 1.0f : 0.02f);
    const std::string wav = folder.file("speech.wav");
    writeWav(wav, samples);

    auto manager = VadManager::create(VadConfig{}, folder.path().string());
    ASSERT_TRUE(manager) << manager.error().message;
    auto fromFile = manager.value()->processFile(wav);
    auto fromSamples = manager.value()->processAudio(samples);
    ASSERT_TRUE(fromSamples);
    ASSERT_TRUE(fromFile) << fromFile.error().message;
    ASSERT_EQ(fromFile->size(), 6u);
    for (size_t i = 0; i < fromFile->size(); ++i)
        EXPECT_EQ(fromFile->at(i).probability, fromSamples->at(i).probability) << i;

    auto segments = manager.value()->segmentSpeech(samples, VadSegmentationConfig::defaultConfig());
    ASSERT_TRUE(segments);
    // Stays empty if the detector finds no segments; the tool must then print nothing and still
    // exit with 0.
    std::string expected;
    for (const VadSegment& segment : segments.value()) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f\t%.3f\n", segment.startTime, segment.endTime);
        expected += line;
    }
    int status = 0;
    EXPECT_EQ(run(std::string(MARLOWAVE_VAD) + " '" + wav + "' --base '" + folder.path().string() + "'", status), expected);
    EXPECT_EQ(status, 0);

    // The message goes to standard error, so it is redirected into the pipe that run reads.
    const std::string error = run(std::string(MARLOWAVE_VAD) + " '" + folder.file("missing.wav") + "' --base '" +
                                      folder.path().string() + "' 2>&1",
                                  status);
    EXPECT_NE(status, 0);
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(error.rfind("marlowave-vad: ", 0), 0u) << error;
}

// The streaming form feeds a flite recording in 256 ms chunks and prints the detector's events in order.
TEST(VadTool, StreamPrintsTheSpeechStartsAndEndsOfAFliteRecording)
{
    TempFolder folder;
    const std::string speech = folder.file("speech.wav");
    const std::string wav = folder.file("padded.wav");
    int status = 0;
    run("flite -voice slt -t 'The boats came back before dawn, and the harbour was quiet.' -o '" + speech + "'", status);
    ASSERT_EQ(status, 0);
    // Converts the speech to 16 kHz and adds 1.5 s of silence before and after it.
    run("sox -R '" + speech + "' -r 16000 '" + wav + "' pad 1.5 1.5", status);
    ASSERT_EQ(status, 0);

    auto samples = AudioConverter().resampleAudioFile(wav);
    ASSERT_TRUE(samples);
    const std::span<const float> audio(samples.value());
    // The events the package finds with the same chunks. A random model's probabilities stay under the
    // 0.85 speech threshold, so its final bias holds them near 1: the detector then has speech to report.
    const fs::path repo = folder.path() / "Models/silero-vad-coreml";
    fs::create_directories(repo);
    SileroVadTestFile published;
    published.finalBias = 8.0f;
    ASSERT_TRUE(published.write(folder.file("published.bin")));
    ASSERT_TRUE(mlrt::findModelConverter("silero-vad")->convert(folder.file("published.bin"), repo.string()));
    auto manager = VadManager::create(VadConfig{}, folder.path().string());
    ASSERT_TRUE(manager) << manager.error().message;
    std::string expected;
    VadStreamState state = VadManager::makeStreamState();
    // The last chunk may be shorter than chunkSize; its length is cut to what remains.
    for (std::size_t start = 0; start < audio.size(); start += VadManager::chunkSize) {
        auto step = manager.value()->processStreamingChunk(
            audio.subspan(start, std::min<std::size_t>(VadManager::chunkSize, audio.size() - start)), state,
            VadSegmentationConfig::defaultConfig(), true, 3);
        ASSERT_TRUE(step);
        // The state carries the detector's progress between chunks; the tool's events can match
        // only if it is passed on here.
        state = step->state;
        if (step->event) {
            char line[64];
            // The time is present because the call above asks for seconds, rounded to the three
            // places printed here.
            std::snprintf(line, sizeof line, "%s\t%.3f\n", step->event->isStart() ? "start" : "end", *step->event->time);
            expected += line;
        }
    }
    const std::string output = run(std::string(MARLOWAVE_VAD) + " --stream '" + wav + "' --base '" + folder.path().string() + "'", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(output.rfind("start\t", 0), 0u) << "no speech was reported: " << output;
    std::istringstream lines(output);
    // Starting from "end" makes the first line have to be a start.
    std::string line, previous = "end";
    // -1 lets an event at 0.000 pass the order check.
    for (double last = -1; std::getline(lines, line);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, std::regex(R"((start|end)\t(\d+\.\d{3}))"))) << line;
        EXPECT_NE(match[1].str(), previous) << "starts and ends alternate";
        EXPECT_GE(std::stod(match[2].str()), last);
        previous = match[1].str();
        last = std::stod(match[2].str());
    }
}

}
