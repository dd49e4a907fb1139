// The speakers form of the diarisation tool run as users run it, in processes of its own: records it
// refuses, its memory on a large database, and two changes of one database made at once.
#include "ReadFile.h"
#include "SavedSpeakerIds.h"
#include "UnsaveableRecords.h"

#include "online/SpeakerDatabaseFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

#ifdef __SANITIZE_ADDRESS__
// The address sanitizer holds freed memory back to catch late uses, and shadows what is in use, so a peak
// there says nothing of the code's own; the run still reads the whole database.
constexpr bool peaksTell = false;
#else
constexpr bool peaksTell = true;
#endif

struct Finished {
    int status;
    std::string output; // standard output and error
    long peakKiB = 0; // the most memory the tool held at once, when it was measured
};

class SpeakerDatabaseTool : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("speaker-database-tool-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        database = folder / "speakers.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> tool(const std::vector<std::string>& words) const
    {
        std::vector<std::string> arguments{MARLOWAVE_DIARIZE, "speakers", database.string()};
        arguments.insert(arguments.end(), words.begin(), words.end());
        return arguments;
    }

    // Runs a program once `startSignal` reads the end of its pipe, so that children given one pipe start
    // together when the test closes it; -1 starts it at once.
    pid_t start(std::vector<std::string> arguments, int startSignal = -1, int signalWriter = -1) const
    {
        const fs::path output = folder / ("output-" + std::to_string(m_started++) + ".txt");
        const pid_t child = ::fork();
        if (child != 0) {
            m_outputs[child] = output;
            return child;
        }
        if (signalWriter >= 0)
            ::close(signalWriter);
        char byte;
        while (startSignal >= 0 && ::read(startSignal, &byte, 1) < 0 && errno == EINTR) {
        }
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    Finished finish(pid_t child) const
    {
        int status = 0;
        if (::waitpid(child, &status, 0) != child)
            return {-1, ""};
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(m_outputs.at(child))};
    }

    // The tool's peak is measured by a small process that starts it, since a child of the test program
    // is counted with the memory of the test program it was forked from.
    Finished measured(const std::vector<std::string>& words) const
    {
        const fs::path peak = folder / "peak.txt";
        std::vector<std::string> arguments{"/usr/bin/time", "-f", "%M", "-o", peak.string()};
        const std::vector<std::string> run = tool(words);
        arguments.insert(arguments.end(), run.begin(), run.end());
        Finished finished = finish(start(arguments));
        // The figure is the last line, after a note of a failed command's status.
        std::istringstream lines(readFile(peak));
        for (std::string line; std::getline(lines, line);)
            finished.peakKiB = std::atol(line.c_str());
        return finished;
    }

    fs::path folder;
    fs::path database;

private:
    mutable int m_started = 0;
    mutable std::map<pid_t, fs::path> m_outputs;
};

std::string segmentId(std::size_t speaker, std::size_t entry)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", speaker, entry);
    return text;
}

// Speakers with a full history each, as compact as JSON is written, until the file holds `bytes`.
void writeLargeDatabase(const fs::path& path, std::uintmax_t bytes, const std::function<float()>& value)
{
    const auto print = [&] {
        std::vector<float> values(SpeakerManager::embeddingSize);
        for (float& item : values)
            item = value();
        return values;
    };
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << '[';
    for (std::size_t i = 0; static_cast<std::uintmax_t>(out.tellp()) < bytes; ++i) {
        Speaker speaker(std::to_string(i + 1), std::nullopt, print());
        std::vector<RawEmbedding> history;
        for (std::size_t entry = 0; entry < Speaker::maxRawEmbeddings; ++entry) {
            history.emplace_back(segmentId(i, entry), std::vector<float>{}, std::chrono::system_clock::now());
            history.back().embedding = print();
        }
        speaker.setRawEmbeddings(std::move(history));
        speaker.setCurrentEmbedding(print());
        out << (i ? "," : "") << speaker.toJson();
    }
    out << ']';
}

}

// A file holding a record no save could write back is refused whole when it is read, by every command,
// and left as it was; so is an import of it.
TEST_F(SpeakerDatabaseTool, AFileWithARecordNoSaveCouldWriteIsRefusedWhole)
{
    const fs::path other = folder / "other.json";
    for (const unsaveable::Record& record : unsaveable::records()) {
        SCOPED_TRACE(record.name);
        unsaveable::saveTwoSpeakers(database);
        const std::string spoilt = record.spoil(nlohmann::json::parse(readFile(database)));
        std::ofstream(database, std::ios::trunc) << spoilt;
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"list"}, {"revoke", "--all"}, {"permanent", "A"}}) {
            SCOPED_TRACE(words.front());
            const Finished run = finish(start(tool(words)));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "Error: Cannot read the speaker database " + database.string() + ": " + record.reason + "\n");
            EXPECT_EQ(readFile(database), spoilt);
        }
        fs::copy_file(database, other, fs::copy_options::overwrite_existing);
        unsaveable::saveTwoSpeakers(database);
        const std::string saved = readFile(database);
        const Finished imported = finish(start(tool({"import", other.string()})));
        EXPECT_EQ(imported.status, 1);
        // After the log of the database it imports into.
        const std::string error = "\nError: Cannot read the speaker database " + other.string() + ": " + record.reason + "\n";
        EXPECT_TRUE(imported.output.ends_with(error)) << imported.output;
        EXPECT_EQ(readFile(database), saved) << "an import of such a file changes nothing";
    }
}

// The text is parsed as it is read and its speakers decoded as the parser goes, never into a document tree.
TEST_F(SpeakerDatabaseTool, ListingALargeDatabaseTakesASmallMultipleOfItsSize)
{
    std::ofstream(database) << "[]";
    const Finished empty = measured({"list"});
    ASSERT_EQ(empty.status, 0) << empty.output;
    ASSERT_GT(empty.peakKiB, 0);

    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.06f);
    struct Case {
        const char* name;
        std::function<float()> value;
        // Peak growth over the empty database's, in sizes of the file: the text itself once, plus the
        // speakers kept, whose 4 bytes a value are a fifth of a random value's 21 bytes of text but as
        // many as the "0.0," of a zero; the rest is room for the allocator. A tree of the text took 2.9
        // and 6.2 times.
        double bound;
    };
    const Case cases[] = {
        {"random prints", [&] { return noise(random); }, 2.0},
        {"prints of zeros", [] { return 0.0f; }, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLargeDatabase(database, 48u << 20, c.value);
        const long fileKiB = static_cast<long>(fs::file_size(database) / 1024);
        const Finished listed = measured({"list"});
        ASSERT_EQ(listed.status, 0) << listed.output.substr(0, 1000);
        EXPECT_NE(listed.output.find(" speakers, "), std::string::npos);
        const long growth = listed.peakKiB - empty.peakKiB;
        if (peaksTell) {
            EXPECT_LT(growth, static_cast<long>(c.bound * fileKiB))
                << "peak " << listed.peakKiB / 1024 << " MiB, " << empty.peakKiB / 1024 << " MiB with no speakers, for "
                << fileKiB / 1024 << " MiB of speakers";
        }
    }
}

// Each change holds the database from reading it to saving it, so neither is written over by the other.
TEST_F(SpeakerDatabaseTool, TwoChangesAtOnceBothLast)
{
    // Enough speakers that reading and saving take far longer than the two processes' starts differ by.
    SpeakerManager speakers;
    std::mt19937 random(11);
    std::normal_distribution<float> noise;
    constexpr int count = 100;
    for (int id = 1; id <= count; ++id) {
        std::vector<float> print(SpeakerManager::embeddingSize);
        for (float& value : print)
            value = noise(random);
        speakers.upsertSpeaker(std::to_string(id), print, 1.0f);
    }
    const fs::path original = folder / "original.json";
    ASSERT_EQ(SpeakerDatabaseFile::save(original.string(), speakers), std::nullopt);

    // Without the lock nearly every round loses a speaker (19 or 20 of 20 measured, on a loaded machine too).
    constexpr int rounds = 10;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::copy_file(original, database, fs::copy_options::overwrite_existing);
        int startSignal[2];
        ASSERT_EQ(::pipe(startSignal), 0);
        const pid_t first = start(tool({"remove", "1"}), startSignal[0], startSignal[1]);
        const pid_t second = start(tool({"remove", "2"}), startSignal[0], startSignal[1]);
        ::close(startSignal[0]);
        ::close(startSignal[1]);
        const Finished one = finish(first);
        const Finished two = finish(second);
        EXPECT_EQ(one.status, 0) << one.output;
        EXPECT_EQ(two.status, 0) << two.output;
        EXPECT_NE(one.output.find("Removed 1\n"), std::string::npos) << one.output;
        EXPECT_NE(two.output.find("Removed 2\n"), std::string::npos) << two.output;
        const std::vector<std::string> ids = savedSpeakerIds(database);
        const auto holds = [&ids](const char* id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        const bool kept = holds("1") || holds("2");
        EXPECT_EQ(ids.size(), count - (kept ? 1u : 2u));
        lost += kept ? 1 : 0;
    }
    EXPECT_EQ(lost, 0) << "a speaker came back in " << lost << " of " << rounds << " rounds";
}
