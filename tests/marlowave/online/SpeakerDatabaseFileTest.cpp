/*
 * Tests saving, loading and changing a speaker database, both through SpeakerDatabaseFile::save
 * and through runSpeakersCommand, which is called inside the test process with string streams for
 * its output. A test puts a file in the fixture's temporary folder, runs an operation, and
 * compares the status, the text and often the file's bytes. The tests expect status 0 for success,
 * 1 for a file that cannot be read and 2 for a usage error. Where an operation is refused, the
 * database must keep its earlier content.
 */
#include "ReadFile.h"
#include "UnsaveableRecords.h"

#include "online/SpeakerDatabaseFile.h"
#include "online/SpeakersCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

using unsaveable::axis;

struct ToolRun {
    int status;
    std::string output;
    std::string errors;
};

class SpeakerDatabaseFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        // The folder is removed first because an earlier run with the same id may have left files
        // behind.
        folder = fs::temp_directory_path() / ("speaker-database-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder / "speakers.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Speakers A and B, B with one history entry.
    void writeDatabase() const { unsaveable::saveTwoSpeakers(path); }

    nlohmann::json saved() const { return nlohmann::json::parse(readFile(path)); }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next read.
    void write(const std::string& text) const { std::ofstream(path, std::ios::trunc) << text; }

    ToolRun speakers(std::vector<std::string> words) const { return speakersOf(path, std::move(words)); }
    ToolRun speakersOf(const fs::path& database, std::vector<std::string> words) const
    {
        // The command takes the database path as its first word: {"list"} becomes {path, "list"}.
        words.insert(words.begin(), database.string());
        std::ostringstream out;
        std::ostringstream err;
        const int status = runSpeakersCommand(words, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path folder;
    fs::path path;
};

// A value that is not finite would be written as null, which the next load refuses: the save is refused instead.
TEST_F(SpeakerDatabaseFileTest, APrintThatIsNotFiniteIsNeverSaved)
{
    writeDatabase();
    const std::string before = readFile(path);
    SpeakerManager database;
    database.upsertSpeaker("A", axis(1), 2.0f);
    // The speaker is created with a finite print and the infinity set afterwards, so it is the
    // save that has to notice it.
    std::vector<float> overflowed = axis(1);
    overflowed[7] = std::numeric_limits<float>::infinity();
    database.getSpeaker("A")->setCurrentEmbedding(overflowed);
    const Status saved = SpeakerDatabaseFile::save(path.string(), database);
    // A Status holds an error when it has a value, so this asserts that the save failed.
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->message, "Cannot save the speaker database " + path.string() +
                                  ": speaker A has a voice print holding a value that is not a finite number; the file is "
                                  "left as it was");
    EXPECT_EQ(readFile(path), before);
}

// Records are written one at a time, laid out as the whole array dumped with an indent of two always was,
// and a saved file read and saved again is the same bytes.
TEST_F(SpeakerDatabaseFileTest, ASavedFileIsTheWholeArrayIndentedByTwo)
{
    struct Case {
        const char* name;
        std::function<void(SpeakerManager&)> fill;
    };
    const auto now = std::chrono::system_clock::now();
    const Case cases[] = {
        {"no speakers", [](SpeakerManager&) {}},
        {"one speaker", [](SpeakerManager& database) { database.upsertSpeaker("A", axis(1), 2.0f); }},
        {"histories",
         [&](SpeakerManager& database) {
             database.upsertSpeaker("B", axis(2), 3.0f,
                                    {RawEmbedding(unsaveable::segment, axis(2), now),
                                     RawEmbedding("9A6C1E2B-0000-4000-8000-000000000002", axis(3), now)},
                                    7);
             database.upsertSpeaker("A", axis(1), 0.5f);
         }},
        {"names to escape",
         [](SpeakerManager& database) {
             database.upsertSpeaker("A", axis(1), 2.0f);
             // Covers a quote, a backslash, a newline, a tab, another control character, and
             // letters of two and three UTF-8 bytes.
             database.getSpeaker("A")->setName("Ann \"Q\" \\ B\n\t\x01 Zoë 李");
         }},
        {"awkward numbers",
         [](SpeakerManager& database) {
             std::vector<float> print = axis(1);
             // These values are easily altered on the way through text: a zero with a sign, the
             // smallest and the largest float, and 0.1, which no float holds exactly.
             print[2] = -0.0f;
             print[3] = std::numeric_limits<float>::denorm_min();
             print[4] = std::numeric_limits<float>::max();
             print[5] = 0.1f;
             print[6] = -1e-7f;
             // The largest 64-bit integer, 9223372036854775807, would come back as ...808 if it
             // passed through a double.
             database.upsertSpeaker("A", axis(1), 1e30f, {}, std::numeric_limits<std::int64_t>::max());
             database.getSpeaker("A")->setCurrentEmbedding(print);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerManager database;
        c.fill(database);
        ASSERT_EQ(SpeakerDatabaseFile::save(path.string(), database), std::nullopt);
        const std::string bytes = readFile(path);
        // ordered_json keeps the keys in the order of the file. The plain json type would sort
        // them, and the dump would differ even for a correct file.
        EXPECT_EQ(bytes, nlohmann::ordered_json::parse(bytes).dump(2) + "\n");
        // No speaker is permanent, so this change reads and saves the file and changes nothing.
        const ToolRun revoked = speakers({"revoke", "--all"});
        ASSERT_EQ(revoked.status, 0) << revoked.errors;
        EXPECT_EQ(readFile(path), bytes);
    }
}

TEST_F(SpeakerDatabaseFileTest, SavedRecordsKeepTheirFieldOrder)
{
    writeDatabase();
    const auto file = nlohmann::ordered_json::parse(readFile(path));
    std::vector<std::string> keys;
    // Record 1 is B, the speaker with a history entry, so the same record serves for the entry's
    // keys below.
    for (const auto& [key, value] : file[1].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt",
                                              "updateCount", "rawEmbeddings", "isPermanent"}));
    std::vector<std::string> entryKeys;
    for (const auto& [key, value] : file[1]["rawEmbeddings"][0].items())
        entryKeys.push_back(key);
    EXPECT_EQ(entryKeys, (std::vector<std::string>{"segmentId", "embedding", "timestamp"}));
}

TEST_F(SpeakerDatabaseFileTest, ListShowsControlCharactersInNamesAsEscapes)
{
    // Control characters become escapes, and a backslash is doubled so that a name spelling out
    // "\n" cannot be mistaken for one holding a newline. Letters outside ASCII stay as they are.
    // The bytes C2 9B are the control character U+009B; that literal is split because "\x9B2J"
    // would take the 2 as another hex digit.
    const std::pair<std::string, std::string> cases[] = {
        {"Ann\r\nB: 1", "Ann\\r\\nB: 1"},
        {"\x1b[31mRed\x1b[0m", "\\x1B[31mRed\\x1B[0m"},
        {"tab\there\x7f", "tab\\there\\x7F"},
        {"back\\slash", "back\\\\slash"},
        {"\xC2\x9B" "2J", "\\u009B2J"},
        {"Zoë Ñandú 李", "Zoë Ñandú 李"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        SpeakerManager database;
        database.upsertSpeaker("A", axis(1), 2.0f);
        database.getSpeaker("A")->setName(name);
        ASSERT_EQ(SpeakerDatabaseFile::save(path.string(), database), std::nullopt);
        const ToolRun run = speakers({"list"});
        ASSERT_EQ(run.status, 0) << run.errors;
        // The match runs from the line break before the id to the tab after the duration, so the
        // shown name must fill its column exactly.
        EXPECT_NE(run.output.find("\nA\t" + shown + "\t2.0s\t"), std::string::npos) << run.output;
    }
}

// A usage error is one whatever the database holds: it is told before the file is read.
TEST_F(SpeakerDatabaseFileTest, ArgumentsAreCheckedBeforeTheDatabaseIsRead)
{
    // This text is not JSON, so a command that read the file first would report that with status 1
    // instead of the usage error.
    write("not a database");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"prune", "--similar", "--threshold", "5"}, "--threshold needs a distance from 0 to 2, not \"5\""},
        {{"prune", "--inactive-days", "soon"}, "--inactive-days needs a number of days from 0 to 36500, not \"soon\""},
        {{"prune"}, "prune takes --inactive-days DAYS or --similar [--threshold DISTANCE]"},
        {{"merge", "A"}, "merge takes SOURCE INTO [--name NAME]"},
        {{"merge", "A", "B", "--name", "Ann\xff"}, "--name needs UTF-8 text"},
        {{"list", "all"}, "list takes no arguments"},
        {{"reset", "now"}, "reset takes nothing or --all"},
        {{"rename", "A"}, "Unknown operation: rename"},
    };
    for (const auto& [words, problem] : cases) {
        SCOPED_TRACE(problem);
        const ToolRun run = speakers(words);
        EXPECT_EQ(run.status, 2);
        // rfind with position 0 matches only at the start, so the problem must be the first thing
        // printed, with the usage right after it.
        EXPECT_EQ(run.errors.rfind(problem + "\nUsage: marlowave-diarize speakers", 0), 0u) << run.errors;
    }
    // The counterpart to the cases above: with valid arguments the same file is read, and the
    // failure becomes a read error.
    const ToolRun valid = speakers({"prune", "--similar", "--threshold", "0.5"});
    EXPECT_EQ(valid.status, 1);
    EXPECT_EQ(valid.errors.rfind("Error: Cannot read the speaker database", 0), 0u) << valid.errors;
    EXPECT_EQ(readFile(path), "not a database");
}

TEST_F(SpeakerDatabaseFileTest, SavingNeitherFollowsAPlantedLinkNorReplacesAFifo)
{
    writeDatabase();
    std::ofstream(folder / "victim") << "precious";
    // The link has the database's name plus ".new". A save that opened that name and followed the
    // link would overwrite the victim's text.
    fs::create_symlink(folder / "victim", path.string() + ".new");
    const ToolRun run = speakers({"permanent", "A"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readFile(folder / "victim"), "precious");
    // symlink_status does not follow links, so this also fails if the database itself has become a
    // link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(saved()[0]["isPermanent"], true);

    const fs::path pipe = folder / "pipe.json";
    // Opening a FIFO for writing blocks until a reader appears, so a save that simply opened it
    // would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    SpeakerManager database;
    database.upsertSpeaker("A", axis(1), 2.0f);
    const Status refused = SpeakerDatabaseFile::save(pipe.string(), database);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "Cannot write " + pipe.string() + ": it is a FIFO, not a regular file");
    EXPECT_TRUE(fs::is_fifo(pipe));
}

}

// Only a regular file within the cap is read: a pipe with no writer would hold the tool forever, and the
// parse of a huge file take memory the machine may not have.
TEST_F(SpeakerDatabaseFileTest, OnlyARegularFileWithinTheCapIsRead)
{
    const fs::path pipe = folder / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path subfolder = folder / "folder.json";
    fs::create_directory(subfolder);
    const fs::path huge = folder / "huge.json";
    std::ofstream(huge).close();
    // One byte over the cap is the smallest size that must be refused.
    fs::resize_file(huge, SpeakerDatabaseFile::maxBytes + 1); // sparse, so it takes no disk space
    const std::pair<fs::path, std::string> cases[] = {
        {pipe, " is not a regular file"},
        {subfolder, " is not a regular file"},
        {huge, " is larger than the " + std::to_string(SpeakerDatabaseFile::maxBytes) + " bytes allowed"},
    };
    // The import below needs a readable database to import into, so that only the source file can
    // be the cause of its failure.
    writeDatabase();
    const std::string before = readFile(path);
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file.filename().string());
        // The path appears twice: once in the command's own prefix and once as the subject of the
        // reason.
        const std::string refused =
            "Error: Cannot read the speaker database " + file.string() + ": " + file.string() + reason + "\n";
        // One command that only reads and one that changes the database must give the same
        // refusal.
        for (const std::vector<std::string>& words : {std::vector<std::string>{"list"}, {"remove", "A"}}) {
            SCOPED_TRACE(words.front());
            const ToolRun run = speakersOf(file, words);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, refused);
        }
        // Here the bad file is the source, not the database, so the error must name the source and
        // the database must stay as it was.
        const ToolRun imported = speakers({"import", file.string()});
        EXPECT_EQ(imported.status, 1);
        EXPECT_EQ(imported.errors, refused);
        EXPECT_EQ(readFile(path), before);
    }
}
