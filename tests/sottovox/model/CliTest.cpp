/*
 * Runs the command-line tool as a child process on a small converted model and checks its exit
 * status, its printed text and the files it writes. The model and the speech file come from one
 * shared object that makes them on first use, so a test first checks that making them reported no
 * problem. Output folders lie in that object's scratch folder. The voice-chunk test also splits
 * the same audio itself through the library, which tells it which chunk a segment in the tool's
 * JSON belongs to.
 */
#include "../ChildProcess.h"
#include "ConvertedTinyModel.h"

#include "sottovox/AudioProcessor.h"
#include "sottovox/ChannelMode.h"
#include "sottovox/EnergyVAD.h"
#include "sottovox/Utf8Text.h"
#include "sottovox/VADAudioChunker.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up later as a
// failed comparison or a JSON parse error.
std::string read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The JSON file takes its name from the audio file's stem: for `twice.wav` the tool writes
// `twice.json` into `out`. The status check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
nlohmann::json transcribeWithVad(const ConvertedTinyModel& model, const std::string& wav, const std::string& out)
{
    std::filesystem::create_directories(out);
    const auto run = ChildProcess::run(
        {SOTTOVOX_CLI, "--model-folder", model.folder(), "--language", "en", "--threads", "2", "--vad", "--json", out, wav});
    EXPECT_EQ(run.status, 0) << run.output;
    return nlohmann::json::parse(read(out + "/" + std::filesystem::path(wav).stem().string() + ".json"));
}

} // namespace

TEST(SottovoxCli, TranscribesAFileIntoTheThreeFormats)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    const std::string out = model.scratch() + "/cli-out";
    std::filesystem::create_directories(out);
    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.folder(), "--language", "en", "--threads",
                                        "2", "--json", out, "--srt", out, "--vtt", out, model.speech()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("speech.wav\ten\t"), std::string::npos) << run.output;

    const auto json = nlohmann::json::parse(read(out + "/speech.json"));
    EXPECT_EQ(json["language"], "en");
    EXPECT_FALSE(json["segments"].empty());
    EXPECT_TRUE(json["segments"][0].contains("words"));
    // The first subtitle cue is numbered 1 and the number stands alone on its line.
    EXPECT_EQ(read(out + "/speech.srt").substr(0, 2), "1\n");
    EXPECT_EQ(read(out + "/speech.vtt").substr(0, 8), "WEBVTT\n\n");
}

TEST(SottovoxCli, NamesTheLanguageAndRefusesBadInput)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    const auto detected = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.folder(), "--threads", "2", "--detect-language", model.speech()});
    ASSERT_EQ(detected.status, 0) << detected.output;
    // Here the language ends the line; a transcription prints a further tab after it.
    EXPECT_NE(detected.output.find("\ten\n"), std::string::npos) << detected.output;

    const auto missing = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.folder(), "--threads", "2", "/nowhere/a.wav"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("Resource path does not exist /nowhere/a.wav"), std::string::npos) << missing.output;

    const auto usage = ChildProcess::run({SOTTOVOX_CLI, "--bogus", "x.wav"});
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.output.find("usage: sottovox-cli"), std::string::npos);

    // The message goes on with a path, so the check stops before it.
    const auto noModels = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", model.scratch() + "/empty", model.speech()});
    EXPECT_NE(noModels.status, 0);
    EXPECT_NE(noModels.output.find("Model file not found at "), std::string::npos) << noModels.output;
}

// Two stretches of speech with a long silence between them: the voice chunks come back as one result,
// merged the package's way: texts joined with a space, every chunk's segments on the file's time line,
// timings summed over the chunks.
TEST(SottovoxCli, MergesVoiceChunksLikeThePackage)
{
    const ConvertedTinyModel& model = ConvertedTinyModel::shared();
    ASSERT_EQ(model.problem(), "");
    const std::string padded = model.scratch() + "/padded.wav";
    const std::string twice = model.scratch() + "/twice.wav";
    // Pads nothing in front and 21 s behind. With about 4 s of speech one copy lasts 25 s, so two
    // copies make 50 s and the second speech starts near 25 s.
    ASSERT_EQ(ChildProcess::run({"sox", model.speech(), padded, "pad", "0", "21"}).status, 0);
    ASSERT_EQ(ChildProcess::run({"sox", padded, padded, twice}).status, 0);
    auto samples = sottovox::AudioProcessor::loadAudioFile(twice, sottovox::ChannelMode::sumChannels());
    ASSERT_TRUE(samples);
    sottovox::VADAudioChunker chunker(16000, std::make_shared<sottovox::EnergyVAD>(16000, 1600, 0, 0.02f));
    // 480000 samples are 30 s at 16000 Hz, less than the 50 s file, so the audio has to be split.
    auto chunks = chunker.splitAudio(samples.value(), 480000, sottovox::DecodingOptions{});
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks.value().size(), 2u);
    // A sample offset into the whole file, the same unit as the `seek` of the JSON segments it is
    // compared with.
    const std::int64_t secondChunk = chunks.value()[1].seekOffsetIndex;

    const nlohmann::json merged = transcribeWithVad(model, twice, model.scratch() + "/vad-out");
    std::string texts[2];
    size_t counts[2] = {0, 0};
    // Matches one special token such as `<|0.00|>`; barring `|` inside keeps a match from running
    // on to the next token.
    const std::regex marker("<\\|[^|]*\\|>");
    for (const auto& segment : merged["segments"]) {
        // Used as an array index below: false picks slot 0, true slot 1.
        const bool second = segment["seek"].get<std::int64_t>() >= secondChunk;
        texts[second] += std::regex_replace(segment["text"].get<std::string>(), marker, "");
        ++counts[second];
        // The second chunk's segments are on the file's time line; the first chunk's may run past its end.
        if (second) {
            EXPECT_GE(segment["start"].get<double>(), double(secondChunk) / 16000.0);
        }
    }
    EXPECT_GT(counts[0], 0u);
    EXPECT_GT(counts[1], 0u);
    // The pieces are trimmed before joining because the merged text has exactly one space between
    // the chunks, whatever blanks the segments carry at their ends.
    EXPECT_EQ(merged["text"], sottovox::Utf8Text::trimmedBlanks(texts[0]) + " " + sottovox::Utf8Text::trimmedBlanks(texts[1]));

    // The timings of both chunks: all 50 s of audio, and a window for every window's segments.
    EXPECT_NEAR(merged["timings"]["inputAudioSeconds"].get<double>(), 50.0, 0.5);
    // Two chunks need at least one decoding window each.
    EXPECT_GE(merged["timings"]["totalDecodingWindows"].get<double>(), 2.0);
}
