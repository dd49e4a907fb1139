/*
 * Runs the diariser on real converted networks with random weights and on synthetic speech, both
 * as a library and through the command-line tool. The weights mean nothing, so the tests check the
 * form of the turns and whether two ways of running agree, not who spoke. The fixture builds the
 * models and the recording once, and the tests share them along with the temporary folder. Tests
 * of the tool start it as a child process and compare its exit status, standard output, standard
 * error and the speaker database file it leaves.
 */
#include "ChildProcess.h"
#include "FakeHub.h"
#include "SavedSpeakerIds.h"
#include "SameDiarisation.h"
#include "UnsaveableRecords.h"

#include "marlowave/AudioConverter.h"
#include "marlowave/ModelNames.h"
#include "online/DiarizerManager.h"
#include "online/SpeakerDatabaseFile.h"

#include <mlrt/diarisation/DiarisationConverter.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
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
    // Conversion and speech synthesis are slow, so they run once for the suite. The process id in
    // the folder name keeps two test processes running together from overwriting each other's
    // files.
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
    // prepare runs where no test is active yet, so it hands its failure over as text. Here that
    // text fails each test with the reason, before its body would stumble over absent files.
    void SetUp() override { ASSERT_EQ(*problem, ""); }

    // Returns an empty string on success and otherwise the first problem. The steps build on one
    // another: the script writes the checkpoints the converters read, and the padded turns must
    // exist before sox joins them.
    static std::string prepare()
    {
        fs::create_directories(*folder);
        if (ChildProcess::run({"/usr/bin/python3", RANDOM_DIARISER_SCRIPT, folder->string()}).status != 0)
            return "the checkpoint script failed";
        const std::string models = repository().string();
        // The list is built before the loop starts, so both conversions have run by the time the
        // first status is looked at; the loop then reports the first that failed.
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
            // sox brings the speech to 16 kHz, mono and 16 bits, and pads it with nothing before
            // and 1.5 s of silence after, which separates the turns. Its -R option keeps the
            // output repeatable from run to run.
            if (ChildProcess::run({"flite", "-voice", turns[i].first, "-t", turns[i].second, "-o", raw}).status != 0 ||
                ChildProcess::run({"sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", padded, "pad", "0", "1.5"}).status != 0)
                return "flite or sox failed";
            join.push_back(padded);
        }
        // sox takes its last file name as the output and joins the ones before it, so this has to
        // be added after the loop.
        join.push_back(wav());
        if (ChildProcess::run(join).status != 0)
            return "sox could not join the turns";
        return {};
    }

    // The folder name matters: downloadIfNeeded looks for a folder of this name beside the path it
    // is given, as a later test relies on.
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
    // Truncating the file keeps the errors of an earlier run out of this one, since the tests use
    // the same file name again and again.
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
        // execv needs a null pointer after the last argument. It also takes the program by path
        // without searching PATH, so the first argument must be a full or relative path.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit ends the child without flushing the stream buffers
        // copied from the test process, which would otherwise be written twice.
        _exit(127);
    }
    // The parent must close its own copy of the writing end, or the read loop would never see the
    // end of the output after the child exits.
    close(fds[1]);
    close(errorFd);
    std::string output;
    char block[4096];
    // The output is drained before waitpid. In the other order, a child with more output than the
    // pipe holds would block in its write while the parent waited for it to exit.
    for (ssize_t n; (n = read(fds[0], block, sizeof block)) > 0;)
        output.append(block, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream errors(errorFile);
    // A child ended by a signal has no exit status, so it is reported as -1, which differs from
    // the statuses 0, 1 and 2 that the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output, std::string(std::istreambuf_iterator<char>(errors), {})};
}

std::string lastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Without a newline rfind gives npos, and npos + 1 wraps to 0, so a single line comes back
    // whole. Trailing newlines are dropped first, or the last line would be empty.
    return text.substr(text.rfind('\n') + 1);
}

// Builds the text the tool should print for these segments. Columns, tabs and the three decimals
// have to match the tool's own, because the two are compared character by character.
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
    // More than 15 s means at least two chunks of 10 s, without which the checks on chunk order
    // below would have nothing to compare.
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
        // from_chars stops at the first character that is no digit, so the end pointer is compared
        // too: an id such as 1a would parse as 1 but leave ptr short of the end.
        const auto parsed = std::from_chars(segment.speakerId.data(), segment.speakerId.data() + segment.speakerId.size(), id);
        EXPECT_TRUE(parsed.ec == std::errc() && parsed.ptr == segment.speakerId.data() + segment.speakerId.size() && id >= 1)
            << "speaker id \"" << segment.speakerId << "\"";
        EXPECT_TRUE(diarizer.speakerManager().hasSpeaker(segment.speakerId));
        EXPECT_GE(segment.durationSeconds(), 1.0f);
        EXPECT_EQ(segment.embedding.size(), 256u);
        // Finds the chunk a turn belongs to from its start, for example 13.2 s gives 10. Both
        // sides of the comparison below are whole multiples of 10 made in this way, so testing
        // doubles for equality is exact.
        const double chunk = std::floor(segment.startTimeSeconds / 10.0) * 10.0;
        if (chunk == chunkStart) {
            EXPECT_GE(segment.startTimeSeconds, previousStart) << "sorted within a chunk";
        }
        EXPECT_GE(chunk, chunkStart) << "chunks in order";
        EXPECT_LE(segment.endTimeSeconds, chunk + 10.0 + 1e-4) << "a segment stays in its chunk";
        // No tolerance here, unlike the chunk limit above: a turn's end is cut to the recording
        // and may not pass it even by rounding.
        EXPECT_LE(segment.endTimeSeconds, seconds) << "a turn ends with the recording";
        // Starts have to rise within one chunk but are not compared across chunks, so the pair is
        // carried forward together.
        chunkStart = chunk;
        previousStart = segment.startTimeSeconds;
    }
}

TEST_F(RandomModels, ChunksPredictedSideBySideGiveTheSequentialResult)
{
    auto recording = AudioConverter().resampleAudioFile(wav());
    ASSERT_TRUE(recording) << recording.error().message;
    // The conversation over and over for 45 s: five chunks.
    std::vector<float> samples;
    while (samples.size() < 45 * 16000)
        samples.insert(samples.end(), recording->begin(), recording->end());
    samples.resize(45 * 16000);
    // Loads the models anew for each thread count, because the count is fixed when a model is
    // loaded. A load failure is returned as the result, since an ASSERT cannot leave a function
    // that returns a value.
    const auto diarise = [&](int threads) -> Result<DiarizationResult> {
        auto models = DiarizerModels::load((repository() / ModelNames::Diarizer::segmentationFile).string(),
                                           (repository() / ModelNames::Diarizer::embeddingFile).string(),
                                           mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads});
        if (!models)
            return models.error();
        DiarizerConfig config;
        config.debugMode = true;
        DiarizerManager diarizer(config);
        diarizer.initialize(models.value());
        return diarizer.diarize(samples, 16000);
    };
    auto sequential = diarise(1);
    auto sideBySide = diarise(3);
    ASSERT_TRUE(sequential) << sequential.error().message;
    ASSERT_TRUE(sideBySide) << sideBySide.error().message;
    ASSERT_FALSE(sequential->segments.empty());
    // A turn that starts at 40 s or later lies in the fifth chunk. Without one, the comparison
    // would say little about the shortened chunk at the end.
    EXPECT_GE(sequential->segments.back().startTimeSeconds, 40.0f) << "the last chunk has turns too";
    expectSameDiarisation(sideBySide.value(), sequential.value());
}

TEST_F(RandomModels, TheToolPrintsTheSameTurnsAsTheLibrary)
{
    auto samples = AudioConverter().resampleAudioFile(wav());
    ASSERT_TRUE(samples);
    auto models = loadModels();
    ASSERT_TRUE(models);
    // A fresh manager gives ids from 1 on, just as the tool's own run does, so the speaker column
    // can be compared along with the times.
    DiarizerManager diarizer;
    diarizer.initialize(models.value());
    auto result = diarizer.diarize(samples.value(), 16000);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->segments.empty());
    const auto run = runTool({MARLOWAVE_DIARIZE, wav(), "--models", repository().string()}, *folder / "stderr.txt");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, spanLines(result->segments));
}

// Wrong usage must exit with 2 and a run that fails with 1. Neither may print anything on standard
// output, so a reader of the turns never takes an error for a result.
TEST_F(RandomModels, TheToolFailsClearly)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string start;
    };
    // Clears what earlier tests requested, so the check for no requests at the end speaks for the
    // runs of this test.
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
        // Usage text spans several lines, so the expected start may come at the beginning of any
        // of them. Putting a newline before both strings lets the first line match as well. For
        // status 1 the message has to be the last line, because log lines may come before it.
        if (c.status == 2)
            EXPECT_NE(("\n" + run.errors).find("\n" + c.start), std::string::npos) << run.errors;
        else
            EXPECT_EQ(lastLine(run.errors).rfind(c.start, 0), 0u) << run.errors;
        EXPECT_EQ(run.output, "");
    }
    // The usage text has to end by explaining the output format, so this compares its whole last
    // line and not just the start.
    EXPECT_EQ(lastLine(runTool({MARLOWAVE_DIARIZE}, *folder / "stderr.txt").errors),
              "Both diarising forms print one line per speaker turn: START<TAB>END<TAB>SPEAKER, times in seconds with three "
              "decimals");
    // A models folder given by name must never lead to a download, even when files are lacking: no
    // request reached the hub, and no offline model appeared in the folder.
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

TEST_F(RandomModels, BothNetworksRunOnTheConfiguredThreadCount)
{
    // One thread and three are both tried, so a count that was ignored in favour of some fixed
    // default would show in at least one of the two rounds.
    for (int threads : {1, 3}) {
        const mlrt::ModelConfiguration configuration{mlrt::ComputeUnits::cpuOnly, threads};
        auto models = DiarizerModels::downloadIfNeeded((*folder / "custom").string(), configuration);
        ASSERT_TRUE(models) << models.error().message;
        EXPECT_EQ(models->segmentationModel.threadCount(), threads);
        EXPECT_EQ(models->embeddingModel.threadCount(), threads);
    }
}

namespace {

std::vector<float> axis(std::size_t index, float tilt = 0)
{
    std::vector<float> embedding(SpeakerManager::embeddingSize, 0.0f);
    embedding[index] = 1.0f;
    embedding[index + 1] = tilt;
    return embedding;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Four speakers: 1 permanent, 2 and 3 alike, 4 unheard for 100 days; 2 holds one history entry.
void writeDatabase(const fs::path& path)
{
    SpeakerManager database;
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 100);
    // Permanent, so merging it away is refused and a plain reset keeps it.
    database.upsertSpeaker("1", axis(10), 5.0f, {}, 3, std::nullopt, std::nullopt, true);
    // The history entry has a fixed id, which lets the reassign cases name it on the command line.
    database.upsertSpeaker("2", axis(20), 8.0f, {RawEmbedding("9A6C1E2B-0000-4000-8000-000000000001", axis(20), old)}, 4);
    // Nearly the same direction as speaker 2 and with less speech, so prune --similar merges 3
    // into 2 and not the other way round.
    database.upsertSpeaker("3", axis(20, 0.05f), 2.0f, {}, 1);
    // Both timestamps lie 100 days back, well past the 30 days the prune case allows. The others
    // are written with fresh times or none, and that case keeps them.
    database.upsertSpeaker("4", axis(30), 1.5f, {}, 2, old, old);
    ASSERT_EQ(SpeakerDatabaseFile::save(path.string(), database), std::nullopt);
}

// Another database to import: 2 heard for longer and a new, permanent 7; with a short print, 5 as well
// (written by hand: no save writes a record the database cannot hold).
void writeOtherDatabase(const fs::path& path, bool withShortPrint)
{
    SpeakerManager database;
    database.upsertSpeaker("2", axis(21), 9.0f, {}, 6);
    database.upsertSpeaker("7", axis(40), 3.0f, {}, 1, std::nullopt, std::nullopt, true);
    ASSERT_EQ(SpeakerDatabaseFile::save(path.string(), database), std::nullopt);
    if (!withShortPrint)
        return;
    auto file = nlohmann::json::parse(readAll(path));
    // Copying a valid record and changing two fields leaves the print's length as the one thing
    // wrong. It is appended third, which is why the error names speaker 3 with id 5.
    auto shortPrint = file[0];
    shortPrint["id"] = "5";
    shortPrint["currentEmbedding"] = std::vector<float>(128, 1.0f);
    file.push_back(shortPrint);
    std::ofstream(path) << file.dump();
}

}

// The online run starts from a saved speaker database and saves what it learnt into it.
TEST_F(RandomModels, TheToolLoadsAndSavesTheSpeakerDatabase)
{
    const fs::path database = *folder / "run-speakers.json";
    // The first run must start without a database file: a path that does not exist yet means an
    // empty database, which the run then creates.
    fs::remove(database);
    const auto first = runTool({MARLOWAVE_DIARIZE, wav(), "--models", repository().string(), "--speakers", database.string()},
                               *folder / "stderr.txt");
    ASSERT_EQ(first.status, 0) << first.errors;
    const std::vector<std::string> learnt = savedSpeakerIds(database);
    ASSERT_FALSE(learnt.empty());
    // The id is the last column of a turn's line, so searching for it between a tab and a newline
    // keeps id 1 from matching inside 11.
    for (const std::string& id : learnt)
        EXPECT_NE(first.output.find("\t" + id + "\n"), std::string::npos) << id << " is a speaker of the run";

    // Replaces what the first run learnt with four known speakers whose prints were made by hand,
    // so the second run has to keep them and add its own.
    writeDatabase(database);
    const auto second = runTool({MARLOWAVE_DIARIZE, wav(), "--models", repository().string(), "--speakers", database.string()},
                                *folder / "stderr.txt");
    ASSERT_EQ(second.status, 0) << second.errors;
    const std::vector<std::string> after = savedSpeakerIds(database);
    for (const char* known : {"1", "2", "3", "4"})
        EXPECT_NE(std::find(after.begin(), after.end(), known), after.end()) << known << " stays in the database";
    EXPECT_GT(after.size(), 4u) << "the run's own speakers join the known ones";
    // Goes the other way round as well: each id the run printed must be found in the saved file.
    std::istringstream lines(second.output);
    for (std::string line; std::getline(lines, line);) {
        const std::string id = line.substr(line.rfind('\t') + 1);
        EXPECT_NE(std::find(after.begin(), after.end(), id), after.end()) << id << " is saved";
    }

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts. The record has a number for its id and lacks the other fields, and the run must
    // stop without printing a turn.
    std::ofstream(database) << "[{\"id\": 3}]";
    const auto broken = runTool({MARLOWAVE_DIARIZE, wav(), "--models", repository().string(), "--speakers", database.string()},
                                *folder / "stderr.txt");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(lastLine(broken.errors).rfind("marlowave-diarize: Cannot read the speaker database " + database.string(), 0), 0u)
        << broken.errors;
    EXPECT_EQ(broken.output, "");
}

// A run given a database that no save could write back refuses it before diarising, rather than learn
// from it and fail to save what it learnt.
TEST_F(RandomModels, TheRunRefusesADatabaseNoSaveCouldWrite)
{
    const fs::path database = *folder / "unsaveable-speakers.json";
    for (const unsaveable::Record& record : unsaveable::records()) {
        SCOPED_TRACE(record.name);
        // Starts from a valid database each time, so a record's reason can come from its own
        // spoiling and not from the one before.
        unsaveable::saveTwoSpeakers(database);
        // The file is read and spoilt in memory first; the next statement empties it on opening.
        const std::string spoilt = record.spoil(nlohmann::json::parse(readAll(database)));
        std::ofstream(database, std::ios::trunc) << spoilt;
        const auto run = runTool({MARLOWAVE_DIARIZE, wav(), "--models", repository().string(), "--speakers", database.string()},
                                 *folder / "stderr.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lastLine(run.errors),
                  "marlowave-diarize: Cannot read the speaker database " + database.string() + ": " + record.reason);
        EXPECT_EQ(run.output, "");
        // The refused file must be left byte for byte as it was, so whoever owns it can still
        // repair it.
        EXPECT_EQ(readAll(database), spoilt);
    }
}

// The run holds the database from reading it to saving it: a change made by another in between would be
// written over by the run's save.
TEST_F(RandomModels, TheRunHoldsTheSpeakerDatabaseFromReadingToSaving)
{
    const fs::path database = *folder / "held-speakers.json";
    writeDatabase(database);
    std::ostringstream ignored;
    // The test takes the lock before the tool starts, so the tool is certain to find it held.
    auto held = SpeakerDatabaseFile::lock(database.string(), ignored);
    ASSERT_TRUE(held) << held.error().message;
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    const pid_t run = ChildProcess::start({MARLOWAVE_DIARIZE, wav(), "--models", repository().string(), "--speakers",
                                           database.string()},
                                          errors[1]);
    // Without this the test would hold a writing end of the pipe itself, and reading to the end
    // further down would never finish.
    close(errors[1]);
    const std::string waiting = "Waiting for another change of " + database.string() + " to finish\n";
    std::string told;
    char block[4096];
    // Reads until the waiting message is complete. It may arrive split over several reads, so the
    // whole text so far is searched each time. If the tool did not wait, the pipe ends when it
    // exits, the loop stops, and the check below fails instead of hanging.
    for (ssize_t n; told.find(waiting) == std::string::npos && (n = read(errors[0], block, sizeof block)) > 0;)
        told.append(block, size_t(n));
    EXPECT_NE(told.find(waiting), std::string::npos) << "the run did not wait: " << told;

    // The tool is now known to be waiting. Speaker 3 is removed under the lock, so a tool that had
    // read the database before waiting would write 3 back with its own save.
    SpeakerManager changed;
    auto speakers = SpeakerDatabaseFile::load(database.string());
    ASSERT_TRUE(speakers) << speakers.error().message;
    changed.initializeKnownSpeakers(speakers.value(), SpeakerInitializationMode::overwrite, false);
    changed.removeSpeaker("3");
    ASSERT_EQ(SpeakerDatabaseFile::save(database.string(), changed), std::nullopt);
    // Lets the tool go on. The new file has to be saved before this, or the tool could read the
    // old one.
    held.value().reset();
    // Drains the rest before waitpid, so the tool cannot block on a full pipe while the test waits
    // for its exit.
    for (ssize_t n; (n = read(errors[0], block, sizeof block)) > 0;)
        told.append(block, size_t(n));
    close(errors[0]);
    int status = 0;
    waitpid(run, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << told;
    const std::vector<std::string> ids = savedSpeakerIds(database);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "3"), ids.end()) << "the removed speaker came back";
    // Speaker 4 was there before and must still be, which shows the run added to the changed
    // database and did not start an empty one.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "4"), ids.end());
}

TEST_F(RandomModels, TheSpeakersCommandAdministersASavedDatabase)
{
    const fs::path database = *folder / "speakers.json";
    const std::string path = database.string();
    // Puts the program, the speakers command and the database path before the words of the
    // operation, so the cases list just what differs.
    const auto tool = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {MARLOWAVE_DIARIZE, "speakers", path});
        return runTool(words, *folder / "stderr.txt");
    };
    const std::string other = (*folder / "other-speakers.json").string();
    const std::string shortPrints = (*folder / "short-prints.json").string();
    writeOtherDatabase(other, false);
    writeOtherDatabase(shortPrints, true);
    writeDatabase(database);
    const auto listed = tool({"list"});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    // The last line sums up the four records: 5 + 8 + 2 + 1.5 = 16.5 s of speech, and one speaker,
    // 2, with a history entry.
    EXPECT_EQ(listed.output, "ID\tNAME\tSPEECH\tUPDATES\tHISTORY\tPERMANENT\n"
                             "1\t1\t5.0s\t3\t0\tyes\n"
                             "2\t2\t8.0s\t4\t1\tno\n"
                             "3\t3\t2.0s\t1\t0\tno\n"
                             "4\t4\t1.5s\t2\t0\tno\n"
                             "4 speakers, 16.5s of speech, 1 with history, average confidence 0.25\n");

    struct Case {
        std::vector<std::string> words;
        int status;
        std::string output;
        std::string error;
        std::vector<std::string> ids; // what the file holds afterwards
    };
    // Refused and mistyped operations expect all four ids, since a failing command may not change
    // the file. The import with the short print shows this best: its records 2 and 7 are sound,
    // yet 7 must not appear, as one bad record refuses the whole file.
    const std::vector<Case> cases{
        {{"merge", "3", "2", "--name", "Ann"}, 0, "Merged 3 into 2\n", "", {"1", "2", "4"}},
        {{"merge", "1", "2"}, 1, "", "Error: Speaker 1 is permanent and is kept", {"1", "2", "3", "4"}},
        {{"merge", "2", "2"}, 1, "", "Error: A speaker cannot be merged into itself", {"1", "2", "3", "4"}},
        {{"remove", "3"}, 0, "Removed 3\n", "", {"1", "2", "4"}},
        {{"remove", "9"}, 1, "", "Error: No speaker with the id 9", {"1", "2", "3", "4"}},
        {{"prune", "--inactive-days", "30"}, 0, "Removed 4\n1 speakers removed\n", "", {"1", "2", "3"}},
        {{"prune", "--similar"}, 0, "Merged 3 into 2\n1 speakers merged\n", "", {"1", "2", "4"}},
        {{"reassign", "9A6C1E2B-0000-4000-8000-000000000001", "2", "3"}, 0,
         "Reassigned segment 9A6C1E2B-0000-4000-8000-000000000001 from 2 to 3\n", "", {"1", "2", "3", "4"}},
        {{"reassign", "9A6C1E2B-0000-4000-8000-000000000002", "2", "3"}, 1, "",
         "Error: Speaker 2 holds no segment 9A6C1E2B-0000-4000-8000-000000000002", {"1", "2", "3", "4"}},
        {{"prune", "--inactive-days", "soon"}, 2, "", "--inactive-days needs a number of days from 0 to 36500, not \"soon\"", {"1", "2", "3", "4"}},
        {{"rename", "2"}, 2, "", "Unknown operation: rename", {"1", "2", "3", "4"}},
        {{"permanent", "2"}, 0, "Speaker 2 is permanent\n", "", {"1", "2", "3", "4"}},
        {{"permanent", "9"}, 1, "", "Error: No speaker with the id 9", {"1", "2", "3", "4"}},
        {{"permanent"}, 2, "", "permanent takes one ID", {"1", "2", "3", "4"}},
        {{"revoke", "1"}, 0, "Speaker 1 is no longer permanent\n", "", {"1", "2", "3", "4"}},
        {{"revoke", "9"}, 1, "", "Error: No speaker with the id 9", {"1", "2", "3", "4"}},
        {{"revoke", "--all"}, 0, "1 speakers are no longer permanent\n", "", {"1", "2", "3", "4"}},
        {{"import", other}, 0, "Updated 2\nInserted 7\n2 speakers imported\n", "", {"1", "2", "3", "4", "7"}},
        {{"import", shortPrints}, 1, "",
         "Error: Cannot read the speaker database " + shortPrints + ": speaker 3 (id 5) has a voice print of 128 values, not 256",
         {"1", "2", "3", "4"}},
        {{"import", (*folder / "none.json").string()}, 1, "", "Error: No speaker database at " + (*folder / "none.json").string(),
         {"1", "2", "3", "4"}},
        {{"reset"}, 0, "3 speakers removed, 1 kept\n", "", {"1"}},
        {{"reset", "--all"}, 0, "4 speakers removed, 0 kept\n", "", {}},
        {{"reset", "now"}, 2, "", "reset takes nothing or --all", {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        // Each case starts from the same four speakers, so the cases do not depend on their order.
        writeDatabase(database);
        const auto run = tool(c.words);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.output, c.output);
        // Usage errors put the message just before the usage text, and other failures put it on
        // the last line. For a successful case the expected error is empty, and an empty prefix
        // matches whatever the log wrote.
        if (c.status == 2)
            EXPECT_NE(run.errors.find(c.error + "\nUsage: marlowave-diarize speakers"), std::string::npos) << run.errors;
        else
            EXPECT_EQ(lastLine(run.errors).rfind(c.error, 0), 0u) << run.errors;
        // The file is read back even after a failure, because the exit status and the messages
        // would not reveal a half-made change.
        EXPECT_EQ(savedSpeakerIds(database), c.ids);
    }
    writeDatabase(database);
    // Merging adds the two records up: 8 + 2 = 10 s of speech, 4 + 1 = 5 updates, and the one
    // history entry of speaker 2 stays. The list must also show the new name beside the old id.
    ASSERT_EQ(tool({"merge", "3", "2", "--name", "Ann"}).status, 0);
    EXPECT_NE(tool({"list"}).output.find("2\tAnn\t10.0s\t5\t1\tno\n"), std::string::npos) << readAll(database);
    // Works on the merged database from above. Moving the entry raises the history of 4 from 0 to
    // 1 but leaves its speech and update count alone.
    ASSERT_EQ(tool({"reassign", "9A6C1E2B-0000-4000-8000-000000000001", "2", "4"}).status, 0);
    EXPECT_NE(tool({"list"}).output.find("4\t4\t1.5s\t2\t1\tno\n"), std::string::npos) << "the entry moved to 4";

    // Marks last from one run of the tool to the next and decide what later operations may change.
    writeDatabase(database);
    ASSERT_EQ(tool({"permanent", "3"}).status, 0);
    EXPECT_EQ(lastLine(tool({"merge", "3", "2"}).errors), "Error: Speaker 3 is permanent and is kept");
    // Without the mark 3 would go into 2, as in the table above. The permanent speaker cannot be
    // the one that disappears, so the direction turns round.
    EXPECT_EQ(tool({"prune", "--similar"}).output, "Merged 2 into 3\n1 speakers merged\n") << "the permanent one stays";
    ASSERT_EQ(tool({"revoke", "3"}).status, 0);
    // Possible again because the mark was revoked in between. Speakers 1 and 4 are left.
    EXPECT_EQ(tool({"remove", "3"}).output, "Removed 3\n");
    ASSERT_EQ(tool({"import", other}).status, 0);
    const std::string imported = tool({"list"}).output;
    // Speaker 2 was merged away before, so the import brings it in with the other file's figures:
    // 9 s, 6 updates and no history. The permanent mark of 7 comes along with its record.
    EXPECT_NE(imported.find("2\t2\t9.0s\t6\t0\tno\n"), std::string::npos) << imported;
    EXPECT_NE(imported.find("7\t7\t3.0s\t1\t0\tyes\n"), std::string::npos) << imported;
    // The database now holds 1, 2, 4 and 7. Of these 1 and 7 are permanent, so a plain reset
    // removes the other two.
    EXPECT_EQ(tool({"reset"}).output, "2 speakers removed, 2 kept\n");
    EXPECT_EQ(savedSpeakerIds(database), (std::vector<std::string>{"1", "7"}));

    // Unlike a diarising run, which starts an empty database when the file is absent, the speakers
    // command refuses a path with no file.
    const auto missing = runTool({MARLOWAVE_DIARIZE, "speakers", (*folder / "none.json").string(), "list"}, *folder / "stderr.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(lastLine(missing.errors), "Error: No speaker database at " + (*folder / "none.json").string());
}
