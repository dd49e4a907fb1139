#include "ChildProcess.h"
#include "FakeHub.h"

#include "marlowave/AudioConverter.h"
#include "marlowave/ModelNames.h"
#include "online/DiarizerManager.h"

#include <mlrt/diarisation/DiarisationConverter.h>

#include <gtest/gtest.h>

#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Random networks of the published shapes, converted once, and a recording of two flite voices taking
// turns with silences between them.
class RandomModels : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new fs::path(fs::temp_directory_path() / ("online-diariser-" + std::to_string(getpid())));
        problem = new std::string(prepare());
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*folder);
        delete folder;
        delete problem;
    }
    void SetUp() override { ASSERT_EQ(*problem, ""); }

    static std::string prepare()
    {
        fs::create_directories(*folder);
        if (ChildProcess::run({"/usr/bin/python3", RANDOM_DIARISER_SCRIPT, folder->string()}).status != 0)
            return "the checkpoint script failed";
        const std::string models = repository().string();
        for (mlrt::Status done : {mlrt::DiarisationConverter::convertSegmentation((*folder / "segmentation.bin").string(), models),
                                  mlrt::DiarisationConverter::convertEmbedding((*folder / "embedding.bin").string(), models)})
            if (!done)
                return done.error().message;
        const std::vector<std::pair<const char*, const char*>> turns{
            {"awb", "The harbour was quiet when the boats came back before dawn."},
            {"slt", "She counted the crates twice and wrote every number in the ledger."},
            {"awb", "Nobody expected the storm to turn north so late in the season."},
            {"slt", "By noon the market had opened and the square was full of voices."},
        };
        std::vector<std::string> join{"sox"};
        for (size_t i = 0; i < turns.size(); ++i) {
            const std::string raw = (*folder / ("turn" + std::to_string(i) + ".raw.wav")).string();
            const std::string padded = (*folder / ("turn" + std::to_string(i) + ".wav")).string();
            if (ChildProcess::run({"flite", "-voice", turns[i].first, "-t", turns[i].second, "-o", raw}).status != 0 ||
                ChildProcess::run({"sox", raw, "-r", "16000", "-c", "1", "-b", "16", padded, "pad", "0", "1.5"}).status != 0)
                return "flite or sox failed";
            join.push_back(padded);
        }
        join.push_back(wav());
        if (ChildProcess::run(join).status != 0)
            return "sox could not join the turns";
        return {};
    }

    static fs::path repository() { return *folder / "speaker-diarization-coreml"; }
    static std::string wav() { return (*folder / "two-voices.wav").string(); }
    static Result<DiarizerModels> loadModels()
    {
        return DiarizerModels::load((repository() / ModelNames::Diarizer::segmentationFile).string(),
                                    (repository() / ModelNames::Diarizer::embeddingFile).string());
    }

    static inline fs::path* folder = nullptr;
    static inline std::string* problem = nullptr;
};

struct ToolRun {
    int status;
    std::string output; // standard output alone
    std::string errors; // standard error, where the log goes too
};

// Runs the tool with its standard error in a file, so its output holds nothing but the spans.
ToolRun runTool(std::vector<std::string> arguments, const fs::path& errorFile)
{
    const int errorFd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fds[2];
    if (errorFd < 0 || pipe(fds) != 0)
        return {-1, "", ""};
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(errorFd, STDERR_FILENO);
        close(fds[0]);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    close(errorFd);
    std::string output;
    char block[4096];
    for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;)
        output.append(block, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream errors(errorFile);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output, std::string(std::istreambuf_iterator<char>(errors), {})};
}

std::string lastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

std::string spanLines(const std::vector<TimedSpeakerSegment>& segments)
{
    std::string lines;
    char line[128];
    for (const TimedSpeakerSegment& segment : segments) {
        std::snprintf(line, sizeof line, "%.3f\t%.3f\t%s\n", segment.startTimeSeconds, segment.endTimeSeconds,
                      segment.speakerId.c_str());
        lines += line;
    }
    return lines;
}

}

TEST_F(RandomModels, AFliteConversationGivesWellFormedTurns)
{
    auto samples = AudioConverter().resampleAudioFile(wav());
    ASSERT_TRUE(samples) << samples.error().message;
    const double seconds = double(samples->size()) / 16000;
    ASSERT_GT(seconds, 15.0);
    auto models = loadModels();
    ASSERT_TRUE(models) << models.error().message;
    DiarizerManager diarizer;
    diarizer.initialize(models.value());
    auto result = diarizer.diarize(samples.value(), 16000);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_FALSE(result->segments.empty()) << "the random networks found nobody at all";
    double chunkStart = 0, previousStart = 0;
    for (const TimedSpeakerSegment& segment : result->segments) {
        std::int64_t id = 0;
        const auto parsed = std::from_chars(segment.speakerId.data(), segment.speakerId.data() + segment.speakerId.size(), id);
        EXPECT_TRUE(parsed.ec == std::errc() && parsed.ptr == segment.speakerId.data() + segment.speakerId.size() && id >= 1)
            << "speaker id \"" << segment.speakerId << "\"";
        EXPECT_TRUE(diarizer.speakerManager().hasSpeaker(segment.speakerId));
        EXPECT_GE(segment.durationSeconds(), 1.0f);
        EXPECT_EQ(segment.embedding.size(), 256u);
        const double chunk = std::floor(segment.startTimeSeconds / 10.0) * 10.0;
        if (chunk == chunkStart) {
            EXPECT_GE(segment.startTimeSeconds, previousStart) << "sorted within a chunk";
        }
        EXPECT_GE(chunk, chunkStart) << "chunks in order";
        EXPECT_LE(segment.endTimeSeconds, chunk + 10.0 + 1e-4) << "a segment stays in its chunk";
        EXPECT_LE(segment.startTimeSeconds, seconds);
        chunkStart = chunk;
        previousStart = segment.startTimeSeconds;
    }
}

TEST_F(RandomModels, TheToolPrintsTheSameTurnsAsTheLibrary)
{
    auto samples = AudioConverter().resampleAudioFile(wav());
    ASSERT_TRUE(samples);
    auto models = loadModels();
    ASSERT_TRUE(models);
    DiarizerManager diarizer;
    diarizer.initialize(models.value());
    auto result = diarizer.diarize(samples.value(), 16000);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->segments.empty());
    const auto run = runTool({MARLOWAVE_DIARIZE, wav(), "--models", repository().string()}, *folder / "stderr.txt");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, spanLines(result->segments));
}

TEST_F(RandomModels, TheToolFailsClearly)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string start;
    };
    FakeHub::shared().reset();
    const std::string missing = (*folder / "missing.wav").string();
    const std::vector<Case> cases{
        {{MARLOWAVE_DIARIZE}, 2, "usage: marlowave-diarize FILE"},
        {{MARLOWAVE_DIARIZE, wav(), "--models"}, 2, "usage: marlowave-diarize FILE"},
        {{MARLOWAVE_DIARIZE, wav(), "--threads", "3"}, 2, "usage: marlowave-diarize FILE"},
        {{MARLOWAVE_DIARIZE, missing, "--models", repository().string()}, 1, "marlowave-diarize: "},
        {{MARLOWAVE_DIARIZE, wav(), "--models", (*folder / "nowhere").string()}, 1, "marlowave-diarize: No such models folder: "},
        // The folder above the models holds none of them; nothing is downloaded into it.
        {{MARLOWAVE_DIARIZE, wav(), "--models", folder->string()}, 1, "marlowave-diarize: No diarisation models in " + folder->string()},
        // Both forms name the same folder: this one has the online models, not the offline ones.
        {{MARLOWAVE_DIARIZE, "--offline", wav(), "--models", repository().string()}, 1,
         "Error: The models folder " + repository().string() + " lacks speaker-diarization-offline/PldaRho.mlmodelc, plda-parameters.json"},
    };
    for (const Case& c : cases) {
        const auto run = runTool(c.arguments, *folder / "stderr.txt");
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(lastLine(run.errors).rfind(c.start, 0), 0u) << run.errors;
        EXPECT_EQ(run.output, "");
    }
    EXPECT_TRUE(FakeHub::shared().requestedPaths().empty());
    EXPECT_FALSE(fs::exists(*folder / "speaker-diarization-coreml" / "speaker-diarization-offline" / "PldaRho.mlmodelc"));
}

TEST_F(RandomModels, ModelsAreSoughtBesideTheGivenFolder)
{
    FakeHub::shared().reset();
    // Only the parent counts: "custom" itself need not exist, the repository folder beside it is used.
    auto models = DiarizerModels::downloadIfNeeded((*folder / "custom").string());
    ASSERT_TRUE(models) << models.error().message;
    EXPECT_GE(models->compilationDuration, 0.0);
    EXPECT_TRUE(FakeHub::shared().requestedPaths().empty()) << "nothing is fetched when the folder is there";
}
