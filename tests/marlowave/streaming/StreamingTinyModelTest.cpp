/*
 * Runs streaming end to end on small generated models that go through the real converter and
 * loader, in the library and in the command line tool. The first fixture uses synthetic tones and
 * a model with the default blank; the second uses synthesised speech and a model whose blank has
 * to be taken from its vocabulary. Both write their model once per suite. The main check is
 * equality: streams that run side by side, or inside the tool, must give what a lone manager gives
 * for the same audio.
 */
#include "ParakeetTestFile.h"
#include "StreamingTestSupport.h"

#include <marlowave/AsrModels.h>
#include <marlowave/AudioWAV.h>
#include <marlowave/WavFileReader.h>
#include <marlowave/streaming/StreamingAsrSession.h>

#include <mlrt/parakeet/ParakeetConverter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Tones that come and go, different for each seed, so the random model has something to decode.
std::vector<float> tones(std::size_t count, int seed)
{
    std::vector<float> samples(count);
    // The pitch changes every 8000 samples in a cycle of five, and the first 12000 of every 36000
    // samples are played at a tenth of the level. Sample 12000 with seed 0 is at full level with a
    // step of 0.03 + 0.02 = 0.05 radians per sample. Nothing is random, so repeated runs get
    // identical audio.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(0.3 * std::sin(double(i) * (0.03 + 0.01 * double(seed) + 0.02 * double((i / 8000) % 5)))
                           * ((i / 12000) % 3 ? 1.0 : 0.1));
    return samples;
}

// Runs a command and gives what it printed on both streams.
std::string capture(const std::string& command, int& status)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // Waits for the command to end, after its output has been read to the end. The result is a
    // wait status, not the plain exit code: zero means the command exited with 0.
    status = pclose(pipe);
    return output;
}

// Windows are kept apart, so two transcripts are equal only if the tokens also fall into the same
// windows.
struct Transcript {
    std::vector<std::vector<std::int64_t>> windows;
    std::string text;
    bool operator==(const Transcript&) const = default;
};

// Streams the audio in 100 ms buffers and collects each window's tokens and the final text.
Transcript run(StreamingAsrManager& manager, const std::vector<float>& audio)
{
    // Taken before the first buffer goes in, so updates from early windows are collected too.
    StreamingUpdateStream updates = manager.transcriptionUpdates();
    for (std::size_t start = 0; start < audio.size(); start += 1600) {
        // The last buffer may be short: 384777 samples make 240 full buffers and one of 777.
        const std::size_t end = std::min(audio.size(), start + 1600);
        manager.streamAudio(AudioBuffer{AudioFormat{}, std::int64_t(end - start),
                                        std::vector<float>(audio.begin() + std::ptrdiff_t(start), audio.begin() + std::ptrdiff_t(end))});
    }
    Transcript transcript;
    auto text = manager.finish();
    EXPECT_TRUE(text) << text.error().description();
    transcript.text = text ? text.value() : "";
    // drain() takes only what is already queued and does not wait, so it has to come after
    // finish().
    for (const auto& update : streamingtest::drain(updates))
        transcript.windows.push_back(update.tokenIds);
    return transcript;
}

// A generated model of the published vocabulary size, so its blank is the default one, placed where
// the default loader looks for the version 3 set.
class StreamingTinyModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because the model is written once for the whole suite and the tests only read it.
        folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
        const fs::path source = fs::path(std::getenv("HOME")) / "tiny-streaming.bin";
        ParakeetTestFile file;
        // Token ids run from 0 to 8191, which makes 8192 the blank, as ASRConfig::defaultConfig()
        // expects.
        file.parameters.vocabularySize = 8192;
        file.weightType = GGML_TYPE_F16;
        ASSERT_TRUE(file.write(source.string()));
        ASSERT_TRUE(mlrt::ParakeetConverter::convert(source.string(), folder));
    }

    static inline std::string folder;
};

}

TEST_F(StreamingTinyModel, TwoSourcesAtOnceOnSharedModelsGiveWhatEachGivesAlone)
{
    const std::vector<float> microphoneAudio = tones(26 * 16000, 0);
    // Both lengths give three windows: at 13 s, at 24 s, and the flush, since a third full window
    // would need 35 s. The extra 777 samples make the last buffer an odd size.
    const std::vector<float> systemAudio = tones(24 * 16000 + 777, 1);

    // One thread per prediction, so two sources at once stay cheap under ThreadSanitizer too.
    const StreamingModelLoader oneThread = [] {
        mlrt::ModelConfiguration configuration = AsrModels::defaultConfiguration();
        configuration.threadCount = 1;
        return AsrModels::downloadAndLoad(std::nullopt, configuration, AsrModelVersion::v3);
    };
    StreamingAsrSession session(oneThread);
    auto microphone = session.createStream(AudioSource::microphone, StreamingAsrConfig::shortContext);
    auto system = session.createStream(AudioSource::system, StreamingAsrConfig::shortContext);
    ASSERT_TRUE(microphone) << microphone.error().description();
    ASSERT_TRUE(system) << system.error().description();
    Transcript together[2];
    // Each thread writes its own element of `together`, so no lock is needed; the join must come
    // before either is read.
    std::thread other([&] { together[1] = run(*system.value(), systemAudio); });
    together[0] = run(*microphone.value(), microphoneAudio);
    other.join();
    session.cleanup();

    // Streams that end normally, with text, warn of nothing.
    const LogRecorder logs;
    Transcript alone[2];
    const std::pair<AudioSource, const std::vector<float>*> sources[] = {{AudioSource::microphone, &microphoneAudio},
                                                                         {AudioSource::system, &systemAudio}};
    for (int i = 0; i < 2; ++i) {
        // Each lone manager loads its own models, so a match also shows that sharing one set
        // between two sources changes nothing.
        StreamingAsrManager manager(StreamingAsrConfig::shortContext, ASRConfig::defaultConfig(), oneThread);
        const Status failed = manager.start(sources[i].first);
        ASSERT_FALSE(failed) << failed->description();
        alone[i] = run(manager, *sources[i].second);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].windows.size(), 3u);
        EXPECT_FALSE(together[i].text.empty());
        EXPECT_EQ(together[i], alone[i]) << "source " << i;
    }
    // Without this, a model that gave the same text for any audio would pass the comparison above,
    // and mixed-up sources would go unnoticed.
    EXPECT_NE(together[0].text, together[1].text);
    EXPECT_EQ(logs.messages(AppLogger::Level::warning), std::vector<std::string>{});
}

TEST_F(StreamingTinyModel, ToolPrintsUpdatesAsTheyArriveAndTheFinalText)
{
    auto bytes = AudioWAV::makeWavData(tones(20 * 16000, 2), 16000);
    ASSERT_TRUE(bytes);
    const std::string wav = (fs::path(std::getenv("HOME")) / "stream.wav").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    const auto runTool = [](const std::string& arguments, int& status) { return capture(std::string(MARLOWAVE_ASR) + " " + arguments, status); };
    int status = 0;
    const std::string output = runTool(wav + " --models " + folder + " --threads 1 --stream", status);
    EXPECT_EQ(status, 0) << output;
    std::size_t updates = 0;
    // Counts the printed updates. 20 s of audio fill the window at 13 s but not the next one at 24
    // s, so the remainder comes out in the flush.
    for (std::size_t at = output.find("volatile ("); at != std::string::npos; at = output.find("volatile (", at + 1))
        ++updates;
    EXPECT_EQ(updates, 2u) << "a 13 s window and the flush of the rest: " << output;
    // The leading newline requires "final: " to start a line and to have other output before it.
    EXPECT_NE(output.find("\nfinal: "), std::string::npos) << output;

    const std::string nowhere = (fs::path(std::getenv("HOME")) / "nowhere" / "models").string();
    // The model folder's parent does not exist either, so the tool must fail and say something.
    const std::string missing = runTool(wav + " --models " + nowhere + " --stream", status);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(missing.empty());
}

namespace {

// The generated model's own small vocabulary, so its blank is not the published one, and two spoken
// sentences, one from each synthesiser.
class StreamingToolSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path home = std::getenv("HOME");
        // Named as a version 3 set, so loading finds it complete and fetches nothing.
        folder = (home / "tiny-session" / "parakeet-tdt-0.6b-v3-coreml").string();
        ParakeetTestFile file;
        file.weightType = GGML_TYPE_F16;
        const std::string source = (home / "tiny-session.bin").string();
        ASSERT_TRUE(file.write(source));
        ASSERT_TRUE(mlrt::ParakeetConverter::convert(source, folder));
        first = (home / "first16k.wav").string();
        second = (home / "second16k.wav").string();
        const std::string spokenFirst = (home / "first.wav").string(), spokenSecond = (home / "second.wav").string();
        int status = 0;
        // The steps are joined with &&, so a failing one stops the rest and shows in the status.
        // sox converts both recordings to 16 kHz mono with 16 bits, and -R makes its dither
        // repeatable, so the files do not vary between runs.
        const std::string output = capture("flite -voice slt -t 'The harbour was quiet when the boats came back.' -o '" + spokenFirst +
                                               "' && espeak-ng -w '" + spokenSecond + "' 'Seven lamps were lit along the old stone bridge.'" +
                                               " && sox -R '" + spokenFirst + "' -r 16000 -c 1 -b 16 '" + first + "'" +
                                               " && sox -R '" + spokenSecond + "' -r 16000 -c 1 -b 16 '" + second + "'",
                                           status);
        ASSERT_EQ(status, 0) << output;
    }

    // What a streaming manager on its own gives for the file, fed as the tool feeds it.
    static std::string libraryText(const std::string& wav)
    {
        mlrt::ModelConfiguration oneThread = AsrModels::defaultConfiguration();
        // Matches the --threads 1 that tool() passes, so both sides decode under the same setting.
        oneThread.threadCount = 1;
        auto models = AsrModels::load(folder, oneThread, AsrModelVersion::v3);
        EXPECT_TRUE(models) << models.error().description();
        auto audio = WavFileReader::read16kMono(wav);
        EXPECT_TRUE(audio) << audio.error().description();
        // EXPECT does not stop the function, so this return keeps the code below from using a
        // missing model set or missing audio.
        if (!models || !audio)
            return {};
        ASRConfig config = ASRConfig::defaultConfig();
        // The blank follows the last token: a vocabulary of n entries uses ids 0 to n - 1, and n
        // is the blank. The default would not fit this small model.
        config.tdtConfig.blankId = int(models->vocabulary.size());
        StreamingAsrManager manager(StreamingAsrConfig::shortContext, config);
        const Status failed = manager.startWithModels(models.value());
        EXPECT_FALSE(failed) << failed->description();
        return run(manager, audio.value()).text;
    }

    static std::string tool(const std::string& arguments, int& status)
    {
        // The model folder and thread count go last, so tests pass only the mode and the files.
        return capture(std::string(MARLOWAVE_ASR) + " " + arguments + " --models " + folder + " --threads 1", status);
    }

    static inline std::string folder, first, second;
};

bool hasLine(const std::string& output, const std::string& line)
{
    // The newline put in front lets the first line match as well, and both newlines demand a whole
    // line: "final: x" is not found in "a.wav: final: x". A last line without a newline does not
    // match.
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

bool hasUpdate(const std::string& output, const std::string& prefix)
{
    const std::string lines = "\n" + output;
    // Either kind of update will do. With an empty prefix, the update itself must start the line.
    return lines.find("\n" + prefix + "volatile (") != std::string::npos || lines.find("\n" + prefix + "confirmed (") != std::string::npos;
}

}

TEST_F(StreamingToolSessions, StreamPrintsUpdatesAndTheTextAManagerGivesAlone)
{
    int status = 0;
    const std::string output = tool("--stream " + first, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(hasUpdate(output, "")) << output;
    // The expected text comes from a separate manager in this process, so the check does not
    // depend on what the small model makes of the sentence.
    EXPECT_TRUE(hasLine(output, "final: " + libraryText(first))) << output;
}

TEST_F(StreamingToolSessions, SessionsStreamEachFileAndGiveWhatEachGivesAlone)
{
    int status = 0;
    const std::string output = tool("--sessions 2 " + first + " " + second, status);
    EXPECT_EQ(status, 0) << output;
    // Lines from the two files may come in any order, so each is looked up by its path prefix
    // instead of its position.
    for (const std::string& wav : {first, second}) {
        EXPECT_TRUE(hasUpdate(output, wav + ": ")) << wav << output;
        EXPECT_TRUE(hasLine(output, wav + ": final: " + libraryText(wav))) << wav << output;
    }
}

TEST_F(StreamingToolSessions, SessionsRefuseMoreFilesThanSourcesAndAMismatchedCount)
{
    // In the first row the count agrees with the number of files, so only the limit of two sources
    // can refuse it. In the second, the count is allowed but one file is missing.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--sessions 3 " + first + " " + second + " " + first, "marlowave-asr: --sessions needs a whole number of files from 1 to 2, not \"3\": one file streams per audio source"},
        {"--sessions 2 " + first, "marlowave-asr: --sessions 2 needs 2 files, got 1"},
    };
    for (const auto& refused : cases) {
        int status = 0;
        const std::string output = tool(refused.arguments, status);
        EXPECT_NE(status, 0) << refused.arguments;
        // rfind from position 0 tests only the start of the output, so the refusal must be the
        // first thing printed; more text may follow it.
        EXPECT_EQ(output.rfind(refused.message, 0), 0u) << output;
    }
}
