/*
 * Checks the SRT, VTT and JSON writers, the time format behind the subtitles and the command-line
 * tool's early look at its output folder. Each fixture test works in a fresh temporary folder
 * where the output folder sits one level down, inside outside, so a file that lands beside it can
 * be noticed. Writers return either the location of the file or an error with a message, and tests
 * read the files back to compare their content. The later tests turn to odd file names, folders
 * that refuse writing and targets that are not regular files.
 */
#include "sottovox/WriteJSON.h"
#include "sottovox/WriteSRT.h"
#include "sottovox/WriteVTT.h"

#include "ChildProcess.h"
#include "TestAudioFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>

using namespace sottovox;

namespace {

class ResultWritersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so pattern holds the real path
        // afterwards and cannot be const.
        std::string pattern = (std::filesystem::temp_directory_path() / "writers-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_folder = pattern;
        m_outside = m_folder / "outside";
        m_dir = m_outside / "out";
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static std::string read(const std::filesystem::path& path)
    {
        // Binary mode keeps line ends as written. A file that cannot be opened reads as empty
        // text, so an empty result alone does not prove the file exists.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static WordTiming word(const char* text, float start, float end) { return WordTiming{text, {}, start, end, 0.9f}; }
    // Absent words and an empty word list are different inputs, so the default is nullopt and a
    // test can pass either.
    static TranscriptionSegment segment(const char* text, float start, float end,
                                        std::optional<std::vector<WordTiming>> words = std::nullopt)
    {
        TranscriptionSegment s;
        s.text = text;
        s.start = start;
        s.end = end;
        s.words = std::move(words);
        return s;
    }
    static TranscriptionResult result(std::vector<TranscriptionSegment> segments)
    {
        return TranscriptionResult("text", std::move(segments), "en", TranscriptionTimings{});
    }
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_folder, m_outside, m_dir;
};

} // namespace

TEST(ResultWritingTimes, FormatsTruncateMillisecondsAndShowHoursFromOneHour)
{
    // With hours set the hour field is always shown, otherwise from 3600 seconds on: 3725.25 is 1
    // hour, 2 minutes and 5.25 seconds. Milliseconds are cut off, not rounded; the float nearest
    // 2.3 lies just below it, hence 2,299.
    struct Case {
        float seconds;
        bool hours;
        const char* marker;
        const char* text;
    } cases[] = {
        {65.5f, false, ".", "01:05.500"},     {3725.25f, false, ",", "01:02:05,250"}, {2.3f, true, ",", "00:00:02,299"},
        {3600.0f, false, ".", "01:00:00.000"}, {59.5f, false, ".", "00:59.500"},     {0.0f, true, ",", "00:00:00,000"},
        // Outside what a subtitle can show: a time that is not a number or negative prints as zero.
        {std::nanf(""), true, ",", "00:00:00,000"}, {-4.0f, false, ".", "00:00.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultWriting::formatTime(c.seconds, c.hours, c.marker), c.text) << c.seconds;
    // The text for infinity is left open; the call just has to return with something.
    EXPECT_FALSE(ResultWriting::formatTime(std::numeric_limits<float>::infinity(), true, ",").empty());
}

TEST_F(ResultWritersTest, SubtitlesHaveOneEntryPerWordOrPerSegmentWithoutWords)
{
    // Entries are numbered across segments: three words, one whole segment, two words and one
    // whole segment make seven. An empty word list and an absent one both fall back to the
    // segment's text.
    const TranscriptionResult words = result({
        segment(" a b c", 0, 3, std::vector{word(" a", 0, 1), word(" b", 1, 2), word(" c", 2, 3)}),
        segment(" no words", 3, 4, std::vector<WordTiming>{}),
        segment(" d e", 4, 6, std::vector{word(" d", 4, 5), word(" e", 5, 6)}),
        segment(" absent", 6, 7),
    });
    const auto srt = WriteSRT(m_dir.string()).write(words, "talk");
    ASSERT_TRUE(srt) << srt.error().message;
    // Success gives a file URL, not a plain path.
    EXPECT_EQ(srt.value(), "file://" + (m_dir / "talk.srt").string());
    EXPECT_EQ(read(m_dir / "talk.srt"), "1\n00:00:00,000 --> 00:00:01,000\n a\n\n"
                                        "2\n00:00:01,000 --> 00:00:02,000\n b\n\n"
                                        "3\n00:00:02,000 --> 00:00:03,000\n c\n\n"
                                        "4\n00:00:03,000 --> 00:00:04,000\n no words\n\n"
                                        "5\n00:00:04,000 --> 00:00:05,000\n d\n\n"
                                        "6\n00:00:05,000 --> 00:00:06,000\n e\n\n"
                                        "7\n00:00:06,000 --> 00:00:07,000\n absent\n\n");
    ASSERT_TRUE(WriteVTT(m_dir.string()).write(words, "talk"));
    const std::string vtt = read(m_dir / "talk.vtt");
    // The 45 characters are 8 for the header, 24 for the first time line, 4 for the text and blank
    // line and 9 for the next start. Unlike SRT, entries have no number and times under an hour
    // have no hour field.
    EXPECT_EQ(vtt.substr(0, 45), "WEBVTT\n\n00:00.000 --> 00:01.000\n a\n\n00:01.000");
    EXPECT_NE(vtt.find("00:06.000 --> 00:07.000\n absent\n\n"), std::string::npos);
}

TEST_F(ResultWritersTest, EmptyResultsGiveEmptySubtitlesAndCompleteJson)
{
    const TranscriptionResult empty = result({});
    ASSERT_TRUE(WriteSRT(m_dir.string()).write(empty, "empty"));
    ASSERT_TRUE(WriteVTT(m_dir.string()).write(empty, "empty"));
    ASSERT_TRUE(WriteJSON(m_dir.string()).write(empty, "empty"));
    // SRT has no header, so no segments means no bytes; the folder listing below shows that the
    // file was still created.
    EXPECT_EQ(read(m_dir / "empty.srt"), "");
    EXPECT_EQ(read(m_dir / "empty.vtt"), "WEBVTT\n\n");
    const auto json = nlohmann::json::parse(read(m_dir / "empty.json"));
    EXPECT_TRUE(json["segments"].empty());
    EXPECT_TRUE(json["seekTime"].is_null());
    for (const char* key : {"text", "language", "timings"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"empty.json", "empty.srt", "empty.vtt"})); // no side files left
}

TEST_F(ResultWritersTest, NumbersThatAreNotFiniteAreWrittenAsNull)
{
    // JSON has no way to write NaN or infinity. One of each is placed at a different depth, in the
    // segment and in its word, to show that both become null while the rest is kept.
    TranscriptionSegment odd = segment(" odd", 0, 1, std::vector{word(" odd", 0, std::numeric_limits<float>::infinity())});
    odd.avgLogprob = std::nanf("");
    const auto written = WriteJSON(m_dir.string()).write(result({odd}), "odd");
    ASSERT_TRUE(written) << written.error().message;
    const auto json = nlohmann::json::parse(read(m_dir / "odd.json"));
    EXPECT_TRUE(json["segments"][0]["avgLogprob"].is_null());
    EXPECT_TRUE(json["segments"][0]["words"][0]["end"].is_null());
    EXPECT_EQ(json["segments"][0]["text"], " odd");
}

TEST_F(ResultWritersTest, OutsideFileNamesStayInsideTheOutputFolder)
{
    // A slash or a NUL becomes an underscore, so ../escape turns into .._escape, and an empty
    // name, one dot or two dots become a single underscore. The explicit length 3 keeps the NUL
    // inside the name, where a plain literal would end after the a.
    struct Case {
        std::string name;
        const char* file;
    } cases[] = {{"../escape", ".._escape.srt"}, {"..", "_.srt"}, {".", "_.srt"}, {"", "_.srt"},
                 {std::string("a\0b", 3), "a_b.srt"}, {"/etc/passwd", "_etc_passwd.srt"}};
    for (const Case& c : cases) {
        const auto written = WriteSRT(m_dir.string()).write(result({}), c.name);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_TRUE(std::filesystem::exists(m_dir / c.file)) << c.file;
    }
    EXPECT_FALSE(std::filesystem::exists(m_outside / "escape.srt"));
    // The output folder is the one entry expected here, so this catches a stray file under
    // whatever name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_outside), {}), 1);
}

TEST_F(ResultWritersTest, AFailedWriteIsReportedAndKeepsTheEarlierFile)
{
    const auto missing = WriteVTT((m_dir / "missing").string()).write(result({}), "talk");
    ASSERT_FALSE(missing);
    // The message has to name the path, so that a user can see which folder is meant.
    EXPECT_NE(missing.error().message.find("missing"), std::string::npos);

    ASSERT_TRUE(WriteSRT(m_dir.string()).write(result({segment(" first", 0, 1)}), "kept"));
    // Without write permission on the folder no file in it can be created, renamed or removed,
    // though the earlier one can still be read.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto denied = WriteSRT(m_dir.string()).write(result({}), "kept");
    // Put back before the checks, so that TearDown can delete the folder even when one of them
    // fails.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
    // Root is not held back by permission bits, so the write may succeed there and nothing is
    // checked.
    if (geteuid() != 0) {
        EXPECT_FALSE(denied);
        EXPECT_NE(read(m_dir / "kept.srt").find(" first"), std::string::npos);
    }
}

// A target that is not a regular file is refused, checked before any transcription and again on
// writing, and stays what it was.
TEST_F(ResultWritersTest, ATargetThatIsNotARegularFileIsRefusedAndKept)
{
    // Opening a FIFO for writing normally blocks until someone reads from it, so a writer that
    // skipped the check would hang here.
    ASSERT_EQ(::mkfifo((m_dir / "talk.json").c_str(), 0600), 0);
    std::filesystem::create_directory(m_dir / "talk.srt");
    // The link is followed to judge its target but reported under its own name, so talk.vtt is
    // called a FIFO.
    std::filesystem::create_symlink(m_dir / "talk.json", m_dir / "talk.vtt");
    const std::vector<std::string> before = folderEntries();
    const WriteJSON json(m_dir.string());
    const WriteSRT srt(m_dir.string());
    const WriteVTT vtt(m_dir.string());
    const std::pair<const ResultWriting*, std::string> cases[] = {
        {&json, "talk.json: it is a FIFO, not a regular file"},
        {&srt, "talk.srt: it is a folder, not a regular file"},
        {&vtt, "talk.vtt: it is a FIFO, not a regular file"},
    };
    for (const auto& [writer, problem] : cases) {
        SCOPED_TRACE(problem);
        const std::string expected = "Cannot write " + (m_dir / problem).string();
        // This returns a value when there is a problem, the reverse of write, whose result is true
        // on success.
        const auto checked = writer->checkTarget("talk");
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->message, expected);
        const auto written = writer->write(result({segment(" words", 0, 1)}), "talk");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, expected);
    }
    // Neither a side file nor a replaced entry may remain after the refusals.
    EXPECT_EQ(folderEntries(), before);
    EXPECT_TRUE(std::filesystem::is_fifo(m_dir / "talk.json"));
}

// The command-line tool says an output folder is missing before it sets up any model.
TEST_F(ResultWritersTest, TheToolRefusesAMissingOutputFolderFirst)
{
    const TestAudioFiles audio;
    const std::string wav = audio.write("talk.wav", 16000, 1, 1600, [](int, long frame) { return 0.1f * std::sin(0.05f * float(frame)); });
    const std::filesystem::path missing = m_dir / "missing";
    // The model folder does not exist either, so a tool that set up its model first would fail for
    // that reason instead.
    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--model-folder", (m_folder / "no-models").string(), "--srt",
                                        missing.string(), wav});
    EXPECT_EQ(run.status, 1);
    // Comparing the whole output, not a part of it, shows that nothing about models was printed
    // before the refusal.
    EXPECT_EQ(run.output, "Cannot write " + (missing / "talk.srt").string() + ": the folder " + missing.string() +
                              " does not exist\n");
}
