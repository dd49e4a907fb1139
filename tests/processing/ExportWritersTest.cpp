/*
 * Pins down the exact text that each export format produces. Most tests build a small job, wrap it
 * in a TranscribeJobExportVM, set options and compare the string that exported() returns for a
 * format. Options stay on the view model from one call to the next, so the order of setters and
 * exports inside a test matters. The ExportTimeFormat tests need no job and check the rounding of
 * times and the padding of numbers on their own.
 */
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/ExportTimeFormat.h"
#include "processing/TranscribeJobExportVM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <string>

namespace {

class ExportWriters : public TranscriptFixture {
protected:
    // The worked example's options: timestamps and speakers on, segments, original language.
    void useExampleOptions(TranscribeJobExportVM& vm)
    {
        vm.setShowTimestamps(true);
        vm.setShowSpeakers(true);
        vm.setShowMilliseconds(false);
        // Segmented mode gives each segment its own block with name and times; the default full
        // mode runs all the text together.
        vm.setTextExportMode(TextExportMode::segmented);
        useNameLines(vm);
    }

    // Subtitles with the speaker's name on a line of its own, as the worked example writes them.
    static void useNameLines(TranscribeJobExportVM& vm)
    {
        // SRT and WebVTT have separate settings. Left alone, SRT puts the name and a colon before
        // the text and WebVTT uses a voice span, so both have to be changed.
        vm.setSrtSpeakerStyle(SubtitleSpeakerStyle::nameLine);
        vm.setVttSpeakerStyle(SubtitleSpeakerStyle::nameLine);
    }

    // The chosen format stays selected on the view model afterwards, as do all other options.
    QString exported(TranscribeJobExportVM& vm, ExportFormat format)
    {
        vm.setSelectedFormat(format);
        return vm.exportContent();
    }
};

TEST_F(ExportWriters, ReproduceTheInterviewExampleInEveryTextFormat)
{
    TranscribeJobExportVM vm(interviewJob());
    useExampleOptions(vm);
    // One job seen through every text format. With milliseconds off, 4.5 seconds shows as 00:04,
    // cut rather than rounded, yet the subtitles write 00:00:04,500 and JSON adds endSeconds
    // 4.500. SRT separates milliseconds with a comma, WebVTT with a point. The PDF text is the
    // plain text without the title.
    const std::vector<std::pair<ExportFormat, QString>> expected{
        {ExportFormat::plainText,
         "Interview\n\nAnna: \n00:00 - 00:04\nHello there.\n\nSpeaker 1: \n01:05 - 01:10\nSee you."},
        {ExportFormat::pdf, "Anna: \n00:00 - 00:04\nHello there.\n\nSpeaker 1: \n01:05 - 01:10\nSee you."},
        {ExportFormat::srt, "1\n00:00:00,000 --> 00:00:04,500\nAnna:\nHello there.\n\n"
                            "2\n00:01:05,250 --> 00:01:10,000\nSpeaker 1:\nSee you."},
        {ExportFormat::vtt, "WEBVTT\n\n00:00:00.000 --> 00:00:04.500\nAnna:\nHello there.\n\n"
                            "00:01:05.250 --> 00:01:10.000\nSpeaker 1:\nSee you."},
        {ExportFormat::markdown, "### Interview\n\n**Anna**\n<span style=\"color:gray\">00:00 - 00:04</span>\n\n"
                                 "Hello there.\n\n**Speaker 1**\n<span style=\"color:gray\">01:05 - 01:10</span>\n\n"
                                 "See you."},
        {ExportFormat::json, "[\n  {\n    \"id\": 1,\n    \"text\": \"Hello there.\",\n    \"start\": \"00:00\",\n"
                             "    \"end\": \"00:04\",\n    \"speaker\": \"Anna\",\n"
                             "    \"startSeconds\": 0.000,\n    \"endSeconds\": 4.500\n  },\n"
                             "  {\n    \"id\": 2,\n    \"text\": \"See you.\",\n    \"start\": \"01:05\",\n"
                             "    \"end\": \"01:10\",\n    \"speaker\": \"Speaker 1\",\n"
                             "    \"startSeconds\": 65.250,\n    \"endSeconds\": 70.000\n  }\n]"},
        {ExportFormat::csv, "ID,Start,End,Speaker,Text\n1,00:00,00:04,Anna,\"Hello there.\"\n"
                            "2,01:05,01:10,Speaker 1,\"See you.\"\n"},
    };
    for (const auto& [format, text] : expected)
        EXPECT_EQ(exported(vm, format).toStdString(), text.toStdString()) << rawValue(format).toStdString();
}

TEST(ExportTimeFormat, RoundsToTheMillisecondAndAddsHoursOnlyWhenNeededOrForced)
{
    struct Case {
        float seconds;
        bool forceHours;
        bool milliseconds;
        const char* expected;
    };
    // A time is first rounded to whole milliseconds and then split up, and without milliseconds
    // the rest is cut off. So 59.9996 becomes 60.000 and shows as 01:00, while 1.4 stays 00:01.
    // 3725.5 is one hour, two minutes and 5.5 seconds. NaN and negative values count as zero. Huge
    // values stop at 596523:12:00, which is 2147483520 seconds, the largest float below 2^31.
    const Case cases[] = {
        {75.25f, false, false, "01:15"},
        {75.25f, false, true, "01:15,250"},
        {3725.5f, false, false, "01:02:05"},
        {3725.5f, false, true, "01:02:05,500"},
        {5.0f, true, false, "00:00:05"},
        {3599.999f, false, false, "59:59"},
        {3599.999f, false, true, "59:59,999"},
        {3600.0f, false, false, "01:00:00"},
        {4.35f, false, true, "00:04,350"},
        // Floats just below a millisecond, a second, a minute or an hour carry into the next one.
        {25.24f, true, true, "00:00:25,240"},
        {0.0005f, false, true, "00:00,001"},
        {0.00049f, false, true, "00:00,000"},
        {59.9996f, false, true, "01:00,000"},
        {59.9996f, false, false, "01:00"},
        {7199.9999f, false, true, "02:00:00,000"},
        {1.4f, false, false, "00:01"},
        {360000.0f, false, false, "100:00:00"},
        {std::numeric_limits<float>::quiet_NaN(), false, true, "00:00,000"},
        {-3.0f, true, true, "00:00:00,000"},
        {-std::numeric_limits<float>::infinity(), true, true, "00:00:00,000"},
        {std::numeric_limits<float>::infinity(), true, true, "596523:12:00,000"},
        {1.0e30f, false, false, "596523:12:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportTimeFormat::format(c.seconds, c.forceHours, c.milliseconds).toStdString(), c.expected)
            << c.seconds;
}

// Segment numbers and hours: digits come in pairs, so odd and even lengths and padding both matter.
TEST(ExportTimeFormat, WritesNumbersOfEveryLengthPaddedToTheWidth)
{
    struct Case {
        long long value;
        // The width is a minimum: 12345 at width 8 gains three zeros, while 100 at width 2 keeps
        // all its digits.
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {0, 1, "0"},          {7, 2, "07"},       {10, 1, "10"},
        {99, 2, "99"},        {100, 2, "100"},    {3000, 1, "3000"},
        {12345, 8, "00012345"}, {9223372036854775807LL, 1, "9223372036854775807"},
    };
    for (const Case& c : cases) {
        // The buffer has to take the largest long long, which has 19 digits.
        char text[ExportTimeFormat::maxLength];
        char* end = ExportTimeFormat::writeNumber(text, c.value, c.width);
        // The length comes from the returned end pointer, so the test does not count on a
        // terminating zero.
        EXPECT_EQ(std::string(text, end - text), c.expected) << c.value;
    }
}

// A record keeps 0 for a time that is not finite; no writer lets a segment end before it starts.
TEST_F(ExportWriters, CueTimesAreClampedSoNoCueEndsBeforeItStarts)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // "Open end." has an infinite end, which is kept as 0, lies before the start at 5 and is
    // raised to 5. "No start." begins at 0 and keeps its end at 2. "Backwards." ends at 8.5 and is
    // raised to 9. "Before zero." comes out as 0 to 0.
    TranscribeJob* job = makeJob("Times", {{"Open end.", 5.0f, inf}, {"No start.", nan, 2.0f}, {"No end.", 3.0f, nan},
                                           {"Backwards.", 9.0f, 8.5f}, {"Before zero.", -inf, -1.0f}});
    TranscribeJobExportVM vm(job);
    EXPECT_EQ(exported(vm, ExportFormat::srt).toStdString(),
              "1\n00:00:05,000 --> 00:00:05,000\nOpen end.\n\n"
              "2\n00:00:00,000 --> 00:00:02,000\nNo start.\n\n"
              "3\n00:00:03,000 --> 00:00:03,000\nNo end.\n\n"
              "4\n00:00:09,000 --> 00:00:09,000\nBackwards.\n\n"
              "5\n00:00:00,000 --> 00:00:00,000\nBefore zero.");
    EXPECT_TRUE(exported(vm, ExportFormat::vtt).startsWith("WEBVTT\n\n00:00:05.000 --> 00:00:05.000\nOpen end."));
    vm.setShowTimestamps(true);
    // Needed for JSON and CSV alone; the subtitles above carry milliseconds without it.
    vm.setShowMilliseconds(true);
    const QJsonArray json = QJsonDocument::fromJson(exported(vm, ExportFormat::json).toUtf8()).array();
    ASSERT_EQ(json.size(), 5);
    // Index 2 is "No end." and index 3 is "Backwards.", so the clamping shown for cues holds for
    // table-like formats too.
    EXPECT_EQ(json[2].toObject()["start"].toString(), "00:03,000");
    EXPECT_EQ(json[2].toObject()["end"].toString(), "00:03,000");
    EXPECT_EQ(json[3].toObject()["end"].toString(), "00:09,000");
    const QString csv = exported(vm, ExportFormat::csv);
    // With milliseconds a time contains a comma, so the CSV has to quote it or the row would gain
    // columns.
    EXPECT_TRUE(csv.contains("\n1,\"00:05,000\",\"00:05,000\",")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("\n3,\"00:03,000\",\"00:03,000\",")) << csv.toStdString();
}

// Each format gets the same text, but only cue text is changed for its readers.
TEST_F(ExportWriters, CueTextIsMadeSafeForSubtitleReadersOnly)
{
    struct Case {
        QString text;
        QString srt;
        QString vtt;
    };
    // A blank line ends a cue in both subtitle formats, so blank lines are dropped, including
    // those made only of spaces, tabs or no-break spaces. An arrow with two or more dashes could
    // pass for a timing line: SRT shortens it to "->", while WebVTT keeps the dashes and escapes
    // the bracket. WebVTT also escapes ampersands, even in text that already looks escaped,
    // because a reader will decode it once.
    const Case cases[] = {
        {"One\n\nTwo\n", "One\nTwo", "One\nTwo"},
        {"\r\nCRLF\r\nends\rand CR", "CRLF\nends\nand CR", "CRLF\nends\nand CR"},
        {"  \n\t\nspaces\n \u00a0", "spaces", "spaces"},
        {"a --> b ---> c -> d - > e", "a -> b -> c -> d - > e", "a --&gt; b ---&gt; c -&gt; d - &gt; e"},
        {"x < y & z > w &amp;", "x < y & z > w &amp;", "x &lt; y &amp; z &gt; w &amp;amp;"},
        {"Ünï & <cöde", "Ünï & <cöde", "Ünï &amp; &lt;cöde"},
    };
    for (const Case& c : cases) {
        TranscribeJobExportVM vm(makeJob("Cue", {{c.text, 0, 1}}));
        EXPECT_EQ(exported(vm, ExportFormat::srt).toStdString(), ("1\n00:00:00,000 --> 00:00:01,000\n" + c.srt).toStdString());
        EXPECT_EQ(exported(vm, ExportFormat::vtt).toStdString(),
                  ("WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n" + c.vtt).toStdString());
        vm.setTextExportMode(TextExportMode::segmented);
        // Plain text must end with the segment exactly as entered, trailing newlines included,
        // which shows that the cleaning stays within the cues.
        EXPECT_TRUE(exported(vm, ExportFormat::plainText).endsWith(c.text)) << c.text.toStdString();
    }
}

// Speaker names are written once per speaker but must still be quoted, escaped and split like any text.
TEST_F(ExportWriters, SpeakerNamesAreMadeSafeForEachFormat)
{
    struct Case {
        QString name;
        QString json;
        QString csv;
        QString srt;
        QString vtt;
    };
    // CSV quotes a name only when it has to: a comma, quote or newline brings quotes with inner
    // ones doubled, while a tab or a leading space does not. JSON escapes quotes, newlines and
    // tabs. With the name on its own line, subtitles keep a newline inside it.
    const Case cases[] = {
        {"Plain Name", "Plain Name", "Plain Name", "Plain Name", "Plain Name"},
        {"\"Q\", <b>&", "\\\"Q\\\", <b>&", "\"\"\"Q\"\", <b>&\"", "\"Q\", <b>&", "\"Q\", &lt;b&gt;&amp;"},
        {"Ann\nLee", "Ann\\nLee", "\"Ann\nLee\"", "Ann\nLee", "Ann\nLee"},
        {" Zoë\t", " Zoë\\t", " Zoë\t", " Zoë\t", " Zoë\t"},
    };
    for (const Case& c : cases) {
        TranscribeJobExportVM vm(makeJob("Names", {{"Hi.", 0, 1, c.name}}));
        vm.setShowSpeakers(true);
        useNameLines(vm);
        // With timestamps off, speaker is the last field of a JSON entry, so the check below can
        // expect a newline right after it instead of a comma.
        vm.setShowTimestamps(false);
        EXPECT_TRUE(exported(vm, ExportFormat::json).contains("\"speaker\": \"" + c.json + "\"\n")) << c.name.toStdString();
        EXPECT_EQ(exported(vm, ExportFormat::csv), "ID,Speaker,Text\n1," + c.csv + ",\"Hi.\"\n");
        EXPECT_TRUE(exported(vm, ExportFormat::srt).endsWith("\n" + c.srt + ":\nHi.")) << c.name.toStdString();
        EXPECT_TRUE(exported(vm, ExportFormat::vtt).endsWith("\n" + c.vtt + ":\nHi.")) << c.name.toStdString();
        // Markdown takes the name as it is, with nothing escaped.
        EXPECT_TRUE(exported(vm, ExportFormat::markdown).contains("**" + c.name + "**")) << c.name.toStdString();
    }
}

// Each subtitle speaker style writes the name where players look for it, on the text's line or in a
// WebVTT voice span, escaped as the format requires; a blank name writes no speaker.
TEST_F(ExportWriters, SubtitleSpeakerStylesPutTheNameWherePlayersReadIt)
{
    struct Case {
        QString name;
        QString colon;
        QString brackets;
        QString voice;
    };
    // Here the name shares its line with the text, so a newline inside it becomes a space and a
    // tab at its end is dropped. In a voice span the first closing bracket would end the name, so
    // that character and the ampersand are escaped, while an opening bracket may stay. A name of
    // nothing but white space counts as no name.
    const Case cases[] = {
        {"Anna", "Anna: Hi.\nthere", "[Anna] Hi.\nthere", "<v Anna>Hi.\nthere</v>"},
        {"A<B> & C", "A<B> & C: Hi.\nthere", "[A<B> & C] Hi.\nthere", "<v A<B&gt; &amp; C>Hi.\nthere</v>"},
        {"Dr: Who", "Dr: Who: Hi.\nthere", "[Dr: Who] Hi.\nthere", "<v Dr: Who>Hi.\nthere</v>"},
        {"Ann\nLee\t", "Ann Lee: Hi.\nthere", "[Ann Lee] Hi.\nthere", "<v Ann Lee>Hi.\nthere</v>"},
        {"x --> y", "x -> y: Hi.\nthere", "[x -> y] Hi.\nthere", "<v x --&gt; y>Hi.\nthere</v>"},
        {"", "Hi.\nthere", "Hi.\nthere", "Hi.\nthere"},
        {" \n ", "Hi.\nthere", "Hi.\nthere", "Hi.\nthere"},
    };
    for (const Case& c : cases) {
        TranscribeJobExportVM vm(makeJob("Names", {{"Hi.\nthere", 0, 1, c.name}}));
        vm.setShowSpeakers(true);
        const std::string label = c.name.toStdString();
        // No style has been set yet, so this export and the WebVTT one below show the defaults:
        // colon for SRT, voice span for WebVTT. The bracket style is chosen only after them.
        EXPECT_EQ(exported(vm, ExportFormat::srt), "1\n00:00:00,000 --> 00:00:01,000\n" + c.colon) << label;
        EXPECT_EQ(exported(vm, ExportFormat::vtt), "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n" + c.voice) << label;
        vm.setSrtSpeakerStyle(SubtitleSpeakerStyle::brackets);
        EXPECT_EQ(exported(vm, ExportFormat::srt), "1\n00:00:00,000 --> 00:00:01,000\n" + c.brackets) << label;
    }
}

// Players and ffmpeg drop a cue without text, so subtitles leave such segments out and number the rest;
// the other formats keep every segment.
TEST_F(ExportWriters, SegmentsWithoutTextGetNoSubtitleCue)
{
    // The second segment is empty and the third holds only ASCII white space. The fourth has wide
    // and no-break spaces, which count as blank too, but it also has a translation, so whether it
    // gets a cue depends on the language mode.
    TranscribeJob* job = makeJob("Blank", {
        {"First.", 0, 1, "Anna"},
        {"", 1, 2, "Anna"},
        {" \n\t", 2, 3},
        {"\u3000\u00a0", 3, 4, std::nullopt, "Nur übersetzt."},
        {"Last.", 4, 5},
    });
    TranscribeJobExportVM vm(job);
    vm.setShowTimestamps(false);
    vm.setShowSpeakers(true);
    useNameLines(vm);
    struct Case {
        LanguageExportMode mode;
        ExportFormat format;
        QString expected;
    };
    // In the original language the first and last segments remain, and the last one is cue 2
    // rather than 5. Translated mode leaves only the fourth segment, numbered 1. With both
    // languages the fourth keeps its translation, and its blank original adds no empty line.
    const Case cases[] = {
        {LanguageExportMode::original, ExportFormat::srt,
         "1\n00:00:00,000 --> 00:00:01,000\nAnna:\nFirst.\n\n2\n00:00:04,000 --> 00:00:05,000\nSpeaker 1:\nLast."},
        {LanguageExportMode::original, ExportFormat::vtt,
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nAnna:\nFirst.\n\n00:00:04.000 --> 00:00:05.000\nSpeaker 1:\nLast."},
        {LanguageExportMode::translated, ExportFormat::srt,
         "1\n00:00:03,000 --> 00:00:04,000\nSpeaker 1:\nNur übersetzt."},
        {LanguageExportMode::both, ExportFormat::vtt,
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nAnna:\nFirst.\n\n00:00:03.000 --> 00:00:04.000\nSpeaker 1:\n"
         "Nur übersetzt.\n\n00:00:04.000 --> 00:00:05.000\nSpeaker 1:\nLast."},
        {LanguageExportMode::translated, ExportFormat::vtt, "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nSpeaker 1:\nNur übersetzt."},
    };
    for (const Case& c : cases) {
        vm.setLanguageExportMode(c.mode);
        EXPECT_EQ(exported(vm, c.format).toStdString(), c.expected.toStdString())
            << rawValue(c.mode).toStdString() << " " << rawValue(c.format).toStdString();
    }
    vm.setLanguageExportMode(LanguageExportMode::original);
    // Back to the original language, where JSON still holds all five segments, blank or not.
    EXPECT_EQ(QJsonDocument::fromJson(exported(vm, ExportFormat::json).toUtf8()).array().size(), 5);
    // The white space of the third segment goes into the CSV untouched.
    EXPECT_TRUE(exported(vm, ExportFormat::csv).contains("\n2,Anna,\"\"\n3,Speaker 1,\" \n\t\"\n"));
    vm.setTextExportMode(TextExportMode::segmented);
    // Three of the five segments have no speaker, and each gets its "Speaker 1: " heading in
    // segmented text.
    EXPECT_EQ(exported(vm, ExportFormat::plainText).count("Speaker 1: "), 3);
}

TEST_F(ExportWriters, AJobWithoutSelectedSegmentsWritesOnlyTheFrame)
{
    TranscribeJob* job = makeJob("Empty", {{"Not a favourite.", 0, 1}});
    TranscribeJobExportVM vm(job);
    // The only segment is not a favourite, so nothing is selected and just the fixed parts of each
    // format are left; SRT has none and comes out empty.
    vm.setShowFavOnly(true);
    EXPECT_EQ(exported(vm, ExportFormat::plainText), "Empty\n\n");
    EXPECT_EQ(exported(vm, ExportFormat::json), "[\n\n]");
    EXPECT_EQ(exported(vm, ExportFormat::csv), "ID,Start,End,Text\n");
    EXPECT_EQ(exported(vm, ExportFormat::markdown), "### Empty");
    EXPECT_EQ(exported(vm, ExportFormat::srt), "");
    EXPECT_EQ(exported(vm, ExportFormat::vtt), "WEBVTT\n\n");
    vm.setLanguageExportMode(LanguageExportMode::both);
    // Full text in both languages writes an original block and a translated block with three
    // newlines between them. Both are empty here, but the separator stays: two newlines after the
    // title and three more.
    EXPECT_EQ(exported(vm, ExportFormat::plainText), "Empty\n\n\n\n\n");
}

TEST_F(ExportWriters, FavouritesOnlyRenumbersFromOne)
{
    // The empty braces leave out speaker and translation so that the last value can mark the
    // segment as a favourite. Its number becomes 1, but the cue keeps its own time from 1 to 2
    // seconds.
    TranscribeJob* job = makeJob("Picks", {{"First.", 0, 1}, {"Second.", 1, 2, {}, {}, true}, {"Third.", 2, 3}});
    TranscribeJobExportVM vm(job);
    vm.setShowFavOnly(true);
    vm.setShowTimestamps(false);
    EXPECT_EQ(exported(vm, ExportFormat::csv), "ID,Text\n1,\"Second.\"\n");
    EXPECT_EQ(exported(vm, ExportFormat::srt), "1\n00:00:01,000 --> 00:00:02,000\nSecond.");
    EXPECT_EQ(exported(vm, ExportFormat::json), "[\n  {\n    \"id\": 1,\n    \"text\": \"Second.\"\n  }\n]");
}

TEST_F(ExportWriters, SegmentsFollowTheirPositionsNotTheirInsertionOrder)
{
    TranscribeJob* job = makeJob("Order", {{"Later.", 5, 6}, {"Sooner.", 0, 1}});
    // "Later." was inserted first; position 7 moves it behind "Sooner.". The job's isOrdered flag
    // is false as well, and the export still has to go by position.
    job->orderedSegments()[0]->setPosition(7);
    job->setIsOrdered(false);
    TranscribeJobExportVM vm(job);
    EXPECT_EQ(exported(vm, ExportFormat::plainText), "Order\n\nSooner. Later.");
}

// One segment with a translation, one without, under the two modes that write translations.
TEST_F(ExportWriters, TranslationModesAcrossFormats)
{
    TranscribeJob* job = makeJob("T", {{"Hello.", 0, 1, "Anna", "Hallo."}, {"Bye.", 1, 2}});
    TranscribeJobExportVM vm(job);
    vm.setShowTimestamps(false);
    struct Case {
        LanguageExportMode mode;
        ExportFormat format;
        // Chooses between running and segmented plain text; the rows for other formats leave it at
        // full.
        TextExportMode textMode;
        QString expected;
    };
    // Where a translation is missing, full text still adds the joining space ("Hallo. "), and JSON
    // and CSV keep the row with an empty value, but SRT writes no cue. With both languages, full
    // text puts all originals before all translations, while segmented text places each
    // translation under its original and adds no line for a missing one. Translated JSON keeps the
    // key "text"; the CSV changes its column title instead.
    const Case cases[] = {
        {LanguageExportMode::translated, ExportFormat::plainText, TextExportMode::full, "T\n\nHallo. "},
        {LanguageExportMode::translated, ExportFormat::plainText, TextExportMode::segmented, "T\n\nHallo.\n\n"},
        {LanguageExportMode::translated, ExportFormat::json, TextExportMode::full,
         "[\n  {\n    \"id\": 1,\n    \"text\": \"Hallo.\"\n  },\n  {\n    \"id\": 2,\n    \"text\": \"\"\n  }\n]"},
        {LanguageExportMode::translated, ExportFormat::csv, TextExportMode::full,
         "ID,Translated Text\n1,\"Hallo.\"\n2,\"\"\n"},
        {LanguageExportMode::translated, ExportFormat::srt, TextExportMode::full,
         "1\n00:00:00,000 --> 00:00:01,000\nHallo."},
        {LanguageExportMode::both, ExportFormat::plainText, TextExportMode::full, "T\n\nHello. Bye.\n\n\nHallo. "},
        {LanguageExportMode::both, ExportFormat::plainText, TextExportMode::segmented, "T\n\nHello.\nHallo.\n\nBye."},
        {LanguageExportMode::both, ExportFormat::csv, TextExportMode::full,
         "ID,Text,Translated Text\n1,\"Hello.\",\"Hallo.\"\n2,\"Bye.\",\"\"\n"},
        {LanguageExportMode::both, ExportFormat::markdown, TextExportMode::full, "### T\n\n\nHello.\nHallo.\n\n\nBye."},
        {LanguageExportMode::both, ExportFormat::vtt, TextExportMode::full,
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello.\nHallo.\n\n00:00:01.000 --> 00:00:02.000\nBye."},
    };
    for (const Case& c : cases) {
        // Both modes are set in every round because the view model is shared and would otherwise
        // keep those of the case before.
        vm.setLanguageExportMode(c.mode);
        vm.setTextExportMode(c.textMode);
        EXPECT_EQ(exported(vm, c.format).toStdString(), c.expected.toStdString())
            << rawValue(c.mode).toStdString() << " " << rawValue(c.format).toStdString();
    }
}

TEST_F(ExportWriters, QuotesAndCommasAreEscapedOnlyWhereTheFormatNeedsIt)
{
    TranscribeJob* job = makeJob("Q", {{"She said \"hi, you\"\tthen \\left", 4.35f, 5.0f}});
    TranscribeJobExportVM vm(job);
    vm.setShowMilliseconds(true);

    // Parsing the JSON back checks the escaping by its meaning: the quotes, tab and backslash must
    // return as they went in.
    const QJsonDocument json = QJsonDocument::fromJson(exported(vm, ExportFormat::json).toUtf8());
    ASSERT_TRUE(json.isArray());
    EXPECT_EQ(json.array()[0].toObject()["text"].toString(), "She said \"hi, you\"\tthen \\left");
    EXPECT_EQ(json.array()[0].toObject()["start"].toString(), "00:04,350");

    // Inner quotes are doubled, tab and backslash stay as they are, and the times are quoted for
    // the comma before their milliseconds. The float 4.35 lies slightly below that value and still
    // gives 350, because times are rounded, not cut, to the millisecond.
    EXPECT_EQ(exported(vm, ExportFormat::csv),
              "ID,Start,End,Text\n1,\"00:04,350\",\"00:05,000\",\"She said \"\"hi, you\"\"\tthen \\left\"\n");
    // WebVTT and Markdown give quotes, tabs and backslashes no special form in this text, so it
    // passes through unchanged.
    EXPECT_EQ(exported(vm, ExportFormat::vtt),
              "WEBVTT\n\n00:00:04.350 --> 00:00:05.000\nShe said \"hi, you\"\tthen \\left");
    EXPECT_TRUE(exported(vm, ExportFormat::markdown).endsWith("She said \"hi, you\"\tthen \\left"));
}

} // namespace
