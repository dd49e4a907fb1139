/*
 * Exports transcripts to real files and has outside programs read them back: ffmpeg for SRT and
 * WebVTT, Python's csv module for CSV. The subtitle tests set options on the view model, write
 * through exportTo, and either look at ffmpeg's SubRip output or let readBackThroughFfmpeg turn
 * the cues into Dialogue values to compare with a table. Options stay set on a view model from one
 * export to the next, so the loops set what they vary before each export. The remaining tests
 * cover file names, the save panel, replacing an existing file and a missing folder. Both ffmpeg
 * and python3 must be found by name.
 */
#include "ChildProcess.h"
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/ExportFileNames.h"
#include "processing/TranscribeJobExportVM.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <optional>
#include <vector>

namespace {

class ExportFiles : public TranscriptFixture {
protected:
    QString exportTo(TranscribeJobExportVM& vm, ExportFormat format, const QString& name)
    {
        // The format lives in the view model, not in the file name, so it has to be set before the
        // export. A failure is recorded without ending the test, and the path comes back either
        // way.
        vm.setSelectedFormat(format);
        const QString path = tempPath(name);
        const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
        EXPECT_FALSE(failed) << (failed ? failed->description.toStdString() : "");
        return path;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A file that can't be opened reads as empty. The callers look for particular content, so
        // a missing file still fails their checks.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// ffmpeg decodes each file into SubRip on standard output, so every cue has to be read for the text to show.
TEST_F(ExportFiles, FfmpegReadsEverySubtitleFileTheWritersMake)
{
    // The middle segment has neither speaker nor translation, so each mode also meets a gap. The
    // last one starts beyond an hour to bring the hours field into play.
    TranscribeJob* job = makeJob("Subtitles", {{"Hello there, friend.", 0.0f, 4.35f, "Anna", "Hallo."},
                                               {"See you.", 65.25f, 70.0f},
                                               {"Long after.", 3725.5f, 3730.0f, "Ben", "Lange danach."}});
    TranscribeJobExportVM vm(job);
    int index = 0;
    for (const LanguageExportMode mode : allCases<LanguageExportMode>()) {
        for (const bool speakers : {false, true}) {
            for (const ExportFormat format : {ExportFormat::srt, ExportFormat::vtt}) {
                vm.setLanguageExportMode(mode);
                vm.setShowSpeakers(speakers);
                // The running number gives each combination its own file, cues0.srt, cues1.vtt and
                // so on, so no round can read the output of an earlier one.
                const QString path = exportTo(vm, format, QString("cues%1.%2").arg(index++).arg(
                                                              format == ExportFormat::srt ? "srt" : "vtt"));
                // With "-v error" ffmpeg prints nothing but errors, which is why the empty
                // standard error checked below means that the reader had no complaint.
                const ChildProcess ffmpeg = ChildProcess::run("ffmpeg", {"-v", "error", "-i", path, "-f", "srt", "-"});
                const std::string label = path.toStdString();
                EXPECT_EQ(ffmpeg.exitCode, 0) << label << ffmpeg.standardError.toStdString();
                EXPECT_EQ(ffmpeg.standardError, "") << label;
                const QString decoded = QString::fromUtf8(ffmpeg.standardOutput);
                // 3725.5 seconds are 1 hour, 2 minutes and 5.5 seconds. The comma is right for
                // WebVTT input too, since ffmpeg writes SubRip here in both cases.
                EXPECT_TRUE(decoded.contains("01:02:05,500 --> 01:02:10,000")) << label << decoded.toStdString();
                const QString expectedText = mode == LanguageExportMode::translated ? "Lange danach." : "Long after.";
                EXPECT_TRUE(decoded.contains(expectedText)) << label << decoded.toStdString();
                if (mode != LanguageExportMode::translated) {
                    EXPECT_TRUE(decoded.contains("Hello there, friend.")) << label << decoded.toStdString();
                }
            }
        }
    }
}

// One event of an ASS file, as ffmpeg writes it: times "h:mm:ss.cc" and the text with its escapes undone.
struct Dialogue {
    QString start;
    QString end;
    QString text;
    // How long the cue shows, in hundredths of a second.
    qint64 length() const { return hundredths(end) - hundredths(start); }
    static qint64 hundredths(const QString& time)
    {
        // Splitting at colons and the point gives hours, minutes, seconds and hundredths:
        // "0:01:02.50" becomes 0, 01, 02, 50 and so (62 * 100) + 50 = 6250. A time without all
        // four parts would break the indexing.
        const QStringList parts = time.split(QRegularExpression("[:.]"));
        return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * 100
            + parts[3].toLongLong();
    }
};

// ffmpeg converts the subtitle file to ASS; its Dialogue lines are what a reader made of the cues.
std::vector<Dialogue> readBackThroughFfmpeg(const QString& path)
{
    const QString ass = path + ".ass";
    // The "-y" lets ffmpeg overwrite an .ass file of the same name instead of asking or giving up.
    const ChildProcess ffmpeg = ChildProcess::run("ffmpeg", {"-v", "error", "-y", "-i", path, "-map", "0", "-c:s", "ass", ass});
    EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.standardError.toStdString();
    EXPECT_EQ(ffmpeg.standardError, "") << path.toStdString();
    QFile file(ass);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << ass.toStdString();
    std::vector<Dialogue> dialogues;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (!line.startsWith("Dialogue: "))
            continue;
        // Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, then the text with its commas.
        const QStringList fields = line.trimmed().split(',');
        // Text is the last of ten fields and may hold commas itself, so everything from index 9 on
        // is joined again. "a < b & c > d, I <3 you" arrives as two pieces and leaves as one.
        QString text = fields.mid(9).join(',');
        // ASS writes a line break as \N and puts a backslash before literal braces, which
        // otherwise open an override block. Undoing both lets the tables hold plain text.
        text.replace("\\N", "\n").replace("\\{", "{").replace("\\}", "}");
        dialogues.push_back({fields[1], fields[2], text});
    }
    return dialogues;
}

// Every segment's text comes back as one cue, whatever it holds; nothing runs into another cue.
TEST_F(ExportFiles, FfmpegReadsOneCuePerSegmentWithItsTextWhateverTheTextHolds)
{
    struct Row {
        QString text;
        std::optional<QString> srt; // none: SRT has no escapes, so its readers take the text for tags
        QString vtt;
    };
    // Blank and white-space-only lines vanish in both formats, because a blank line ends a cue. An
    // arrow is shortened to "->" in SRT, which can't escape it, but comes back whole from WebVTT.
    // The row after the empty text shows that reading goes on past a cue without text.
    const std::vector<Row> rows{
        {"A blank line\n\nused to end the cue", "A blank line\nused to end the cue", "A blank line\nused to end the cue"},
        {"Windows\r\nline ends\r\n", "Windows\nline ends", "Windows\nline ends"},
        {"A lone CR\rran lines together", "A lone CR\nran lines together", "A lone CR\nran lines together"},
        {" \n\t\nonly white space\n  \nbetween", "only white space\nbetween", "only white space\nbetween"},
        {"an arrow --> inside", "an arrow -> inside", "an arrow --> inside"},
        {"7\n00:00:09,000 --> 00:00:10,000\na false cue", "7\n00:00:09,000 -> 00:00:10,000\na false cue",
         "7\n00:00:09,000 --> 00:00:10,000\na false cue"},
        {"7\n00:00:09.000 --> 00:00:10.000\na false WebVTT cue", "7\n00:00:09.000 -> 00:00:10.000\na false WebVTT cue",
         "7\n00:00:09.000 --> 00:00:10.000\na false WebVTT cue"},
        {"x < y & z\n2 > 1", "x < y & z\n2 > 1", "x < y & z\n2 > 1"},
        {"a < b & c > d, I <3 you", std::nullopt, "a < b & c > d, I <3 you"},
        {"&amp; and &lt; are text", "&amp; and &lt; are text", "&amp; and &lt; are text"},
        {"<i>not italic</i> <c.loud>nor a class</c>", std::nullopt, "<i>not italic</i> <c.loud>nor a class</c>"},
        {"WEBVTT\nNOTE this is no note", "WEBVTT\nNOTE this is no note", "WEBVTT\nNOTE this is no note"},
        {"{braces} C:\\Users 50% Ünïcødé 日本語 🎉", "{braces} C:\\Users 50% Ünïcødé 日本語 🎉",
         "{braces} C:\\Users 50% Ünïcødé 日本語 🎉"},
        {"", "", ""},
        {"The last cue is still read.", "The last cue is still read.", "The last cue is still read."},
    };
    std::vector<TestSegment> segments;
    // Row i runs from 2i to 2i + 1.5 seconds, so its start time identifies it. The start check
    // below fills in only the seconds, so the table must stay at 30 rows or fewer.
    for (size_t i = 0; i < rows.size(); ++i)
        segments.push_back({rows[i].text, 2.0f * i, 2.0f * i + 1.5f});
    TranscribeJobExportVM vm(makeJob("Nasty", segments));

    for (const ExportFormat format : {ExportFormat::srt, ExportFormat::vtt}) {
        const QString path = exportTo(vm, format, "nasty." + ExportFileNames::extension(format));
        const std::vector<Dialogue> dialogues = readBackThroughFfmpeg(path);
        // ffmpeg keeps no cue without text.
        ASSERT_EQ(dialogues.size(), rows.size() - 1) << path.toStdString();
        // Two counters are needed because the empty row has no dialogue: i moves on there and cue
        // does not. The empty row is at index 13, so row 14 is compared with dialogue 13.
        for (size_t i = 0, cue = 0; i < rows.size(); ++i) {
            if (rows[i].text.isEmpty())
                continue;
            const Dialogue& dialogue = dialogues[cue++];
            const std::optional<QString> expected = format == ExportFormat::srt ? rows[i].srt : rows[i].vtt;
            EXPECT_EQ(dialogue.start, QString("0:00:%1.00").arg(2 * i, 2, 10, QChar('0'))) << path.toStdString();
            // Rows without an SRT expectation still count towards the number of cues and have
            // their start checked; only their text is left open.
            if (expected) {
                EXPECT_EQ(dialogue.text.toStdString(), expected->toStdString()) << path.toStdString() << " row " << i;
            }
        }
    }
}

// A speaker line is cue text too.
TEST_F(ExportFiles, FfmpegReadsSpeakerLinesAsOneCue)
{
    TranscribeJob* job = makeJob("Speakers", {{"Hello.", 0.0f, 2.0f, "Ann & <Bo>"},
                                              {"Bye.", 3.0f, 4.0f, "Cy"}});
    TranscribeJobExportVM vm(job);
    vm.setShowSpeakers(true);
    // Each format has its own speaker style, so both are set for the two exports that follow.
    vm.setSrtSpeakerStyle(SubtitleSpeakerStyle::nameLine);
    vm.setVttSpeakerStyle(SubtitleSpeakerStyle::nameLine);
    const std::vector<Dialogue> dialogues = readBackThroughFfmpeg(exportTo(vm, ExportFormat::vtt, "speakers.vtt"));
    ASSERT_EQ(dialogues.size(), 2u);
    EXPECT_EQ(dialogues[0].text, "Ann & <Bo>:\nHello.");
    EXPECT_EQ(dialogues[0].length(), 200);
    EXPECT_EQ(dialogues[1].text, "Cy:\nBye.");

    const std::vector<Dialogue> srt = readBackThroughFfmpeg(exportTo(vm, ExportFormat::srt, "speakers.srt"));
    ASSERT_EQ(srt.size(), 2u);
    // The text of this cue isn't compared, since an SRT reader may take "<Bo>" for a tag. A
    // positive length still shows that the cue kept a duration.
    EXPECT_GT(srt[0].length(), 0);
    EXPECT_EQ(srt[1].text, "Cy:\nBye.");
}

// ffmpeg reads the name before the text in SRT as part of the cue's one line, and a WebVTT voice span as
// a tag around the text, whatever the name holds; each segment stays one cue with its times.
TEST_F(ExportFiles, FfmpegReadsSpeakerNamesInEachSubtitleStyle)
{
    struct Row {
        QString name;
        QString colon;
        QString brackets;
        // none: ffmpeg's WebVTT reader ends a tag at a character reference, so part of the name shows
        std::optional<QString> voice;
    };
    // A line break in a name becomes a space, so the label can't split over two lines, and the
    // arrow is shortened in SRT names as it is in SRT text. An empty name leaves no stray colon or
    // brackets.
    const std::vector<Row> rows{
        {"Anna", "Anna: Hello.", "[Anna] Hello.", "Hello."},
        {"Dr: Who", "Dr: Who: Hello.", "[Dr: Who] Hello.", "Hello."},
        {"A < B", "A < B: Hello.", "[A < B] Hello.", "Hello."},
        {"Tom & Jerry", "Tom & Jerry: Hello.", "[Tom & Jerry] Hello.", std::nullopt},
        {"x --> y", "x -> y: Hello.", "[x -> y] Hello.", std::nullopt},
        {"Two\nLines", "Two Lines: Hello.", "[Two Lines] Hello.", "Hello."},
        {"", "Hello.", "Hello.", "Hello."},
    };
    std::vector<TestSegment> segments;
    for (size_t i = 0; i < rows.size(); ++i)
        segments.push_back({"Hello.", 2.0f * i, 2.0f * i + 1.5f, rows[i].name});
    TranscribeJobExportVM vm(makeJob("Voices", segments));
    vm.setShowSpeakers(true);
    // Writes the table in one format and style and compares each cue with what expected returns
    // for its row. The style is set for both formats, so one helper serves SRT and WebVTT, and the
    // format decides which setting takes effect.
    const auto check = [&](ExportFormat format, SubtitleSpeakerStyle style, auto expected) {
        vm.setSrtSpeakerStyle(style);
        vm.setVttSpeakerStyle(style);
        // The file is named after the style. The last two checks of this test open "Voice
        // Span.vtt" by that name, so a changed raw value has to be changed there too.
        const QString path = exportTo(vm, format, rawValue(style) + "." + ExportFileNames::extension(format));
        const std::vector<Dialogue> dialogues = readBackThroughFfmpeg(path);
        ASSERT_EQ(dialogues.size(), rows.size()) << path.toStdString();
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(dialogues[i].start, QString("0:00:%1.00").arg(2 * i, 2, 10, QChar('0'))) << path.toStdString();
            EXPECT_EQ(dialogues[i].length(), 150) << path.toStdString();
            const std::optional<QString> text = expected(rows[i]);
            // Where the row expects nothing, the text is compared with itself and passes. The
            // spoken text at the end of the cue is checked for every row all the same.
            EXPECT_EQ(dialogues[i].text.toStdString(), text.value_or(dialogues[i].text).toStdString())
                << path.toStdString() << " row " << i;
            EXPECT_TRUE(dialogues[i].text.endsWith("Hello.")) << path.toStdString() << " row " << i;
        }
    };
    // Each lambda picks one column of the table. The first two wrap theirs in an optional to match
    // the voice column, where a value may be missing.
    check(ExportFormat::srt, SubtitleSpeakerStyle::colon, [](const Row& row) { return std::optional(row.colon); });
    check(ExportFormat::srt, SubtitleSpeakerStyle::brackets, [](const Row& row) { return std::optional(row.brackets); });
    check(ExportFormat::vtt, SubtitleSpeakerStyle::voice, [](const Row& row) { return row.voice; });
    // These are the two names whose cue text is left open above, so the file's own bytes are
    // checked instead: "&" and ">" have to be escaped inside the voice tag.
    EXPECT_TRUE(contents(tempPath("Voice Span.vtt")).contains("<v Tom &amp; Jerry>Hello.</v>"));
    EXPECT_TRUE(contents(tempPath("Voice Span.vtt")).contains("<v x --&gt; y>Hello.</v>"));
}

TEST_F(ExportFiles, CsvRoundTripsThroughAStandardReader)
{
    // Comma, quotes and line break in one field each force quoting in CSV, and the speaker has a
    // comma as well. The second segment has no text, speaker or translation.
    TranscribeJob* job = makeJob("Csv", {{"Commas, \"quotes\"\nand a line break", 1.5f, 2.25f, "Doe, Jane", "Übersetzt"},
                                         {"", 3.0f, 4.0f}});
    TranscribeJobExportVM vm(job);
    vm.setShowSpeakers(true);
    vm.setShowMilliseconds(true);
    vm.setLanguageExportMode(LanguageExportMode::both);
    const QString path = exportTo(vm, ExportFormat::csv, "rows.csv");

    // strict=True makes the csv module raise an error on malformed quoting, which shows as a
    // non-zero exit code. newline='' hands line breaks to it unchanged, and JSON carries the rows
    // back without a second CSV parser.
    const ChildProcess python = ChildProcess::run(
        "python3", {"-c", "import csv, json, sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                          "    print(json.dumps(list(csv.reader(f, strict=True))))",
                    path});
    ASSERT_EQ(python.exitCode, 0) << python.standardError.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.standardOutput).array();
    // Values are all strings because CSV has no types. The segment without a speaker is listed as
    // "Speaker 1", and its missing translation is an empty field, so each row keeps six columns.
    const QJsonArray expected{
        QJsonArray{"ID", "Start", "End", "Speaker", "Text", "Translated Text"},
        QJsonArray{"1", "00:01,500", "00:02,250", "Doe, Jane", "Commas, \"quotes\"\nand a line break", "Übersetzt"},
        QJsonArray{"2", "00:03,000", "00:04,000", "Speaker 1", "", ""},
    };
    EXPECT_EQ(rows, expected) << python.standardOutput.toStdString();
}

TEST(ExportFileNamesTest, NamesFitIn255BytesWithoutCuttingACharacterAndKeepTheirEnding)
{
    // This character takes 3 bytes in UTF-8, so 86 of them make 258 bytes and are too long even
    // before an ending is added.
    const QString cjk = QString(86, QChar(0x8A9E));
    // Each emoji takes 4 bytes in UTF-8 and two UTF-16 units. The leading letter shifts them to
    // odd positions, so a cut at an even unit would split a surrogate pair.
    QString emoji = "a";
    for (int i = 0; i < 70; ++i)
        emoji += QString::fromUtf8("🎉");
    struct Case {
        QString title;
        ExportFormat format;
        int copy;
        QString expected;
    };
    // The ending and the copy number are paid for first. ".srt" leaves 251 bytes, room for 83
    // characters of 3 bytes; " (2).srt" leaves 247 and " (12).vtt" 246, room for 82 each. ".json"
    // leaves 250: the letter and 62 emoji take 249, hence 1 + 2 * 62 units.
    const Case cases[] = {
        {"Call: A/B", ExportFormat::srt, 1, "Call_ A_B.srt"},
        {"", ExportFormat::srt, 1, "Untitled.srt"},
        {"", ExportFormat::plainText, 2, "Untitled (2).txt"},
        {cjk, ExportFormat::srt, 1, cjk.left(83) + ".srt"},
        {cjk, ExportFormat::srt, 2, cjk.left(82) + " (2).srt"},
        {cjk, ExportFormat::vtt, 12, cjk.left(82) + " (12).vtt"},
        {QString(300, 'a'), ExportFormat::markdown, 1, QString(252, 'a') + ".md"},
        {emoji, ExportFormat::json, 1, emoji.left(1 + 2 * 62) + ".json"},
    };
    for (const Case& c : cases) {
        const QString name = ExportFileNames::fileName(c.title, c.format, c.copy);
        EXPECT_EQ(name, c.expected);
        // The limit counts UTF-8 bytes, not the UTF-16 units that QString::size() would give.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

TEST_F(ExportFiles, SavePanelProposesTheTitleUnchangedWithTheFormatsType)
{
    // The title holds a colon and a slash, which ExportFileNames::fileName turns into underscores.
    // The panel's proposal must keep both.
    TranscribeJobExportVM vm(makeJob("Call: A/B", {}));
    const std::vector<std::tuple<ExportFormat, QString, QString>> expected{
        {ExportFormat::plainText, "text/plain", "txt"}, {ExportFormat::pdf, "application/pdf", "pdf"},
        {ExportFormat::json, "application/json", "json"}, {ExportFormat::csv, "text/csv", "csv"},
        {ExportFormat::markdown, "text/markdown", "md"}, {ExportFormat::srt, "application/x-subrip", "srt"},
        {ExportFormat::vtt, "text/vtt", "vtt"},
    };
    for (const auto& [format, mimeType, suffix] : expected) {
        vm.setSelectedFormat(format);
        const ExportSavePanel panel = vm.savePanel();
        EXPECT_EQ(panel.title, "Export Transcript");
        EXPECT_TRUE(panel.canCreateDirectories);
        EXPECT_EQ(panel.mimeType, mimeType);
        EXPECT_EQ(panel.defaultSuffix, suffix);
        EXPECT_TRUE(panel.nameFilter.endsWith("(*." + suffix + ")")) << panel.nameFilter.toStdString();
        EXPECT_EQ(panel.proposedFileName, "Call: A/B." + suffix);
    }
}

TEST_F(ExportFiles, ExportToFileReplacesAnExistingFileWithTheFormatsContent)
{
    TranscribeJobExportVM vm(interviewJob());
    const QString path = tempPath("existing.md");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is long so that, if the export wrote over its start without cutting it, the
    // leftover bytes would break the exact comparison below.
    old.write(QByteArray(10000, 'x'));
    old.close();

    exportTo(vm, ExportFormat::markdown, "existing.md");
    EXPECT_EQ(contents(path), vm.exportMarkdown().toUtf8());

    // The name still ends in .md: the selected format decides the content, not the suffix. For the
    // PDF only the signature at the start is compared.
    exportTo(vm, ExportFormat::pdf, "existing.md");
    EXPECT_TRUE(contents(path).startsWith("%PDF-"));
}

TEST_F(ExportFiles, ExportToAFolderThatIsGoneFailsWithTheReason)
{
    TranscribeJobExportVM vm(interviewJob());
    // Neither "missing" nor "folder" is created first. The export must report this as a File error
    // that names the path, and must not create the folders itself.
    const QString path = tempPath("missing/folder/out.txt");
    const Status failed = vm.exportToFile(QUrl::fromLocalFile(path));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, "File");
    EXPECT_TRUE(failed->description.contains(path)) << failed->description.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
