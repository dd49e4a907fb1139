/*
 * Covers writing speaker embeddings to a JSON file, decoding them again, and how the diarize
 * command treats the export's destination. The fixture gives each of its tests an empty folder, so
 * a test can list it afterwards and notice a leftover side file. exportEmbeddings returns an error
 * or nothing, and is called directly to check contents, refused numbers and refused destinations.
 * The command tests go through runOfflineDiarize with a models folder that does not exist, because
 * what they look for has to happen before models are needed. The decoding test works on JSON text
 * alone.
 */
#include "LogRecorder.h"
#include "ReadFile.h"
#include "marlowave/AudioWAV.h"
#include "marlowave/offline/EmbeddingExport.h"
#include "marlowave/offline/ExportPayload.h"
#include "marlowave/offline/OfflineDiarizeCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// Builds a sample with many values that have no short decimal form, so that a writer dropping
// digits fails the exact comparisons. The chunk number shifts the times and rho128, and scale
// stretches embedding256, which keeps the samples apart: chunk 2 belongs to speaker 2 and runs
// from 4.0675 to 13.1 seconds.
TimedEmbedding embedding(int chunk, float scale)
{
    TimedEmbedding e;
    e.chunkIndex = chunk;
    e.speakerIndex = chunk % 3;
    e.startFrame = 4;
    e.endFrame = 250;
    e.frameWeights = {0.25f, 0.5f};
    e.startTime = chunk * 2.0 + 0.0675;
    e.endTime = chunk * 2.0 + 9.1;
    for (int i = 0; i < 256; ++i)
        e.embedding256.push_back(scale * std::sin(0.37f * static_cast<float>(i)) + 1e-7f * static_cast<float>(i));
    for (int i = 0; i < 128; ++i)
        e.rho128.push_back(std::cos(0.11 * i) / 3.0 + chunk);
    return e;
}

class EmbeddingExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the path, so whatever an earlier one left is removed first.
        folder = fs::temp_directory_path() / ("export-test-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Returns bare file names in the order the directory yields them, which is unspecified; sort
    // the result before comparing more than one.
    std::vector<fs::path> filesInFolder() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().filename());
        return files;
    }

    fs::path folder;
    AppLogger logger{"OfflineDiarizer"};
};

}

TEST_F(EmbeddingExportTest, RoundTripKeepsEveryValue)
{
    LogRecorder log;
    const std::vector<TimedEmbedding> embeddings{embedding(0, 1.0f), embedding(1, -0.5f), embedding(2, 3.0f)};
    const std::string path = (folder / "embeddings.json").string();
    // The return value is the error, so a false one means the export succeeded. There are three
    // embeddings but only two cluster labels here.
    ASSERT_FALSE(exportEmbeddings(embeddings, {1, 0}, path, logger));

    const std::string text = readFile(path);
    // The file is one line of JSON, without even a newline at its end.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto decoded = ExportPayload::decodeList(text);
    ASSERT_TRUE(decoded) << decoded.error().description();
    ASSERT_EQ(decoded->size(), 3u);
    // The third embedding had no label in {1, 0} and is exported with cluster -1.
    const std::vector<int> clusters{1, 0, -1};
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        SCOPED_TRACE(i);
        const ExportPayload& p = decoded.value()[i];
        const TimedEmbedding& e = embeddings[i];
        EXPECT_EQ(p.chunkIndex, e.chunkIndex);
        EXPECT_EQ(p.speakerIndex, e.speakerIndex);
        EXPECT_EQ(p.startFrame, e.startFrame);
        EXPECT_EQ(p.endFrame, e.endFrame);
        // Times and vectors are compared exactly, not within a tolerance: the text must carry
        // enough digits to restore the same float or double.
        EXPECT_EQ(p.startTime, e.startTime);
        EXPECT_EQ(p.endTime, e.endTime);
        EXPECT_EQ(p.embedding256, e.embedding256);
        EXPECT_EQ(p.rho128, e.rho128);
        EXPECT_EQ(p.cluster, clusters[i]);
    }
    // Parsed again without ExportPayload to see the raw keys. The nine are the fields compared
    // above; the frame weights stay out of the export.
    const auto object = nlohmann::json::parse(text).at(0);
    EXPECT_EQ(object.size(), 9u);
    EXPECT_FALSE(object.contains("frameWeights"));
    EXPECT_EQ(log.messages(AppLogger::Level::info), (std::vector<std::string>{"Exported 3 embeddings to " + path}));
    EXPECT_EQ(filesInFolder(), (std::vector<fs::path>{"embeddings.json"}));
}

// JSON has no notation for NaN or infinity, so such a number fails the export. A good export is
// written first, and each refused one must leave its bytes unchanged.
TEST_F(EmbeddingExportTest, NonFiniteNumbersAreRefusedAndThePreviousExportKept)
{
    const std::string path = (folder / "embeddings.json").string();
    ASSERT_FALSE(exportEmbeddings({embedding(0, 1.0f)}, {0}, path, logger));
    const std::string previous = readFile(path);

    struct Case {
        const char* name;
        std::function<void(TimedEmbedding&)> spoil;
        const char* key;
    };
    const Case cases[] = {
        {"NaN in the embedding", [](auto& e) { e.embedding256[17] = std::nanf(""); }, "embedding256"},
        {"infinity in the projection", [](auto& e) { e.rho128[3] = -std::numeric_limits<double>::infinity(); }, "rho128"},
        {"infinite end", [](auto& e) { e.endTime = std::numeric_limits<double>::infinity(); }, "endTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since spoil alters it. The first embedding stays good, so
        // "embedding 1" in the message is the zero-based position of the spoiled one.
        std::vector<TimedEmbedding> embeddings{embedding(0, 1.0f), embedding(1, 2.0f)};
        c.spoil(embeddings[1]);
        const auto error = exportEmbeddings(embeddings, {0, 1}, path, logger);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, OfflineDiarizationError::Case::exportFailed);
        EXPECT_EQ(error->description(),
                  std::string("Failed to export data: embedding 1 holds a number that is not finite in \"") + c.key + "\"");
        EXPECT_EQ(readFile(path), previous);
    }
    EXPECT_EQ(filesInFolder(), (std::vector<fs::path>{"embeddings.json"}));
}

TEST_F(EmbeddingExportTest, FailedWritesLeaveNoPartialFile)
{
    const std::string missingFolder = (folder / "absent" / "embeddings.json").string();
    const auto unwritable = exportEmbeddings({embedding(0, 1.0f)}, {0}, missingFolder, logger);
    ASSERT_TRUE(unwritable);
    EXPECT_EQ(unwritable->kind, OfflineDiarizationError::Case::exportFailed);
    EXPECT_EQ(unwritable->message,
              "Cannot write " + missingFolder + ": the folder " + (folder / "absent").string() + " does not exist");

    // What is not a regular file is refused, never replaced or opened.
    const fs::path occupied = folder / "taken";
    // The inner folder makes the destination non-empty, and its survival below shows that nothing
    // was cleared to make room.
    fs::create_directories(occupied / "inside");
    const fs::path pipe = folder / "pipe.json";
    // Opening a FIFO for writing normally waits for a reader. None exists here, so an export that
    // opened it would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const auto& [destination, kind] : {std::pair{occupied, "a folder"}, std::pair{pipe, "a FIFO"}}) {
        SCOPED_TRACE(kind);
        const auto replaced = exportEmbeddings({embedding(0, 1.0f)}, {0}, destination.string(), logger);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->message, "Cannot write " + destination.string() + ": it is " + kind + ", not a regular file");
    }
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    // Sorted because two entries remain; a side file left by a refused export would show up as a
    // third.
    std::vector<fs::path> left = filesInFolder();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{"pipe.json", "taken"}));
}

// The export's destination is checked before the models are even looked for, not after a whole run.
TEST_F(EmbeddingExportTest, AnExportThatCannotBeWrittenIsRefusedFirst)
{
    const fs::path destination = folder / "absent" / "out.json";
    // One second of valid audio, so the recording gives the command no reason to stop.
    const auto wav = AudioWAV::makeWavData(std::vector<float>(16000, 0.25f), 16000);
    ASSERT_TRUE(wav);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(folder / "talk.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav->data()), std::streamsize(wav->size()));
    std::ostringstream out;
    std::ostringstream err;
    // Both the models folder and the export's folder are missing. Status 1 would follow from
    // either, so the error text below tells which was noticed first.
    EXPECT_EQ(runOfflineDiarize({(folder / "talk.wav").string(), "--models", (folder / "none").string(), "--export",
                                 destination.string()},
                                out, err),
              1);
    EXPECT_EQ(err.str(), "Error: Cannot write " + destination.string() + ": the folder " + (folder / "absent").string() +
                             " does not exist\n");
    EXPECT_EQ(out.str(), "");
}

// The side file of an export that was killed goes at the next run's start, even one that fails; a side
// file written a moment ago (another run's, under way) and those of other destinations stay.
TEST_F(EmbeddingExportTest, TheNextRunRemovesTheSideFilesOfKilledExports)
{
    const fs::path destination = folder / "out.json";
    // Writes a side file with the first character of a list, as an interrupted export might leave
    // it. An old one has its modification time set back five minutes; the others keep the current
    // time.
    const auto sideFile = [&](const std::string& name, bool old) {
        std::ofstream(folder / name) << "[";
        if (old)
            fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    };
    sideFile("out.json.partial-1F2E", true);
    sideFile("out.json.partial-3A4B", false);
    // As old as the first one, so only its destination's name can spare it.
    sideFile("other.json.partial-5C6D", true);
    std::ostringstream out;
    std::ostringstream err;
    // The recording does not exist either: the run fails with status 1, yet must already have
    // cleaned up.
    EXPECT_EQ(runOfflineDiarize({(folder / "missing.wav").string(), "--models", (folder / "none").string(), "--export",
                                 destination.string()},
                                out, err),
              1);
    EXPECT_FALSE(fs::exists(folder / "out.json.partial-1F2E"));
    EXPECT_TRUE(fs::exists(folder / "out.json.partial-3A4B"));
    EXPECT_TRUE(fs::exists(folder / "other.json.partial-5C6D"));
}

TEST(ExportPayload, DecodingNeedsEveryKeyWithItsType)
{
    // The inner lists of numbers become JSON arrays. The 2 in embedding256 is written as an
    // integer and must still be accepted as an element.
    const nlohmann::json complete = {{"chunkIndex", 1}, {"speakerIndex", 2}, {"startFrame", 3}, {"endFrame", 4},
                                     {"startTime", 0.5}, {"endTime", 1.5},   {"embedding256", {1.5, 2}},
                                     {"rho128", {0.25}}, {"cluster", 0}};
    ASSERT_TRUE(ExportPayload::decodeList(nlohmann::json::array({complete}).dump()));
    // Each key in turn is removed and then given a string, which is wrong for all nine, as they
    // hold numbers or arrays. The changes are made on copies, so the object being iterated stays
    // whole.
    for (const auto& [key, value] : complete.items()) {
        SCOPED_TRACE(key);
        nlohmann::json missing = complete;
        missing.erase(key);
        EXPECT_FALSE(ExportPayload::decodeList(nlohmann::json::array({missing}).dump()));
        nlohmann::json wrong = complete;
        wrong[key] = "text";
        EXPECT_FALSE(ExportPayload::decodeList(nlohmann::json::array({wrong}).dump()));
    }
    nlohmann::json fractional = complete;
    // A number, but not a whole one: cluster must be an integer, and 0.5 is refused rather than
    // cut to 0.
    fractional["cluster"] = 0.5;
    EXPECT_FALSE(ExportPayload::decodeList(nlohmann::json::array({fractional}).dump()));
    // A single object is not accepted in place of a list, and text that breaks off is a failure,
    // while an empty list decodes to no payloads.
    EXPECT_FALSE(ExportPayload::decodeList(complete.dump()));
    EXPECT_FALSE(ExportPayload::decodeList("[{"));
    const auto empty = ExportPayload::decodeList("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}
