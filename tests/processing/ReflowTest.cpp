/*
 * Checks the regrouping of timed words into subtitle lines, first on word lists and then on jobs.
 * wordsOf and lineTexts turn strings into the builder's input and its output back into strings, so
 * a case reads as a table row. The job tests start reflow, wait for its future where needed and
 * compare the job's segments afterwards. The first of them also reopens the store, so it sees what
 * was saved and not what is in memory.
 */
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "processing/SubtitlePhraseBuilder.h"
#include "processing/SubtitleReflowVM.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QEventLoop>

namespace {

using WordData = SubtitleReflowVM::WordData;
using Mode = SubtitleReflowVM::ReflowMode;

// Words one second apart, texts as given.
QList<WordData> wordsOf(const QStringList& texts)
{
    QList<WordData> words;
    float t = 0;
    for (const QString& text : texts) {
        words.append({text, t, t + 0.5f, 0.9f});
        t += 1;
    }
    return words;
}

// Each line as its words joined with "|".
QStringList lineTexts(const QList<SubtitlePhraseBuilder::Line>& lines)
{
    QStringList texts;
    for (const auto& line : lines) {
        QStringList words;
        for (const WordData& word : line)
            words.append(word.word);
        // Leading spaces stay visible, and an empty word between two others shows as two bars: "
        // ab|| cd." holds three words.
        texts.append(words.join('|'));
    }
    return texts;
}

// A phrase closes only if its last character is a closing mark, so a trailing space or an accent
// on the full stop keeps it open. An empty word takes up one of the three places in wpl mode but
// adds 0 characters in cpl mode.
TEST(SubtitlePhraseBuilder, CutsJoinsAndSplitsPhrases)
{
    struct Case {
        const char* name;
        QStringList words;
        Mode mode;
        int bound;
        QStringList expected;
    };
    const QStringList tenWords{" a", " b", " c", " d", " e", " f", " g", " h", " i", " j"};
    // Lengths leave out blanks, and a phrase below half the bound may take in the next one if both
    // fit. " Yes." has 4 characters and the next phrase 14, so with a bound of 20 they join at 18.
    // Before " Absolutely wonderful" with 19 the sum would be 23, so " Yes." stays alone. " A."
    // and " B." join, and " C." is left although it would fit.
    const Case cases[] = {
        {"four words per line", tenWords, Mode::wpl, 4, {" a| b| c| d", " e| f| g| h", " i| j"}},
        {"a short phrase takes in the next", {" Yes.", " I", " agree", " with", " you."}, Mode::cpl, 20,
         {" Yes.| I| agree| with| you."}},
        {"only one merge per step", {" A.", " B.", " C."}, Mode::cpl, 20, {" A.| B.", " C."}},
        {"a short phrase that cannot take in the next stays alone",
         {" Yes.", " Absolutely", " wonderful", " news."}, Mode::cpl, 20, {" Yes.", " Absolutely| wonderful", " news."}},
        {"exactly half the bound is kept", {" abcde.", " fghij."}, Mode::cpl, 10, {" abcde.", " fghij."}},
        {"exactly the bound is kept", {" abcd", " fghij."}, Mode::cpl, 10, {" abcd| fghij."}},
        {"a word over the bound stands alone", {" a", " supercalifragilistic", " b"}, Mode::cpl, 10,
         {" a", " supercalifragilistic", " b"}},
        {"fullwidth comma and ideographic full stop close, fullwidth colon does not",
         {"你好，", "世界。", "注意：", "好"}, Mode::wpl, 2, {"你好，", "世界。", "注意：|好"}},
        {"a break followed by a space does not close", {" one. ", " two", " three."}, Mode::wpl, 4,
         {" one. | two| three."}},
        {"an empty word never closes and counts one word", {" a.", "", " b", " c", " d."}, Mode::wpl, 3,
         {" a.", "| b| c", " d."}},
        {"an empty word counts no characters", {" ab", "", " cd."}, Mode::cpl, 5, {" ab|| cd."}},
        {"a combining mark after the full stop makes another character", {" one.\u0301", " two."}, Mode::wpl, 2,
         {" one.\u0301| two."}},
    };
    for (const Case& c : cases) {
        // Only the limit of the case's mode is under test; the other one gets a fixed 60 or 10.
        const auto lines = SubtitlePhraseBuilder::reflowPhrases(wordsOf(c.words), c.mode, c.mode == Mode::cpl ? c.bound : 60,
                                                        c.mode == Mode::wpl ? c.bound : 10, {});
        EXPECT_EQ(lineTexts(lines), c.expected) << c.name;
    }
}

TEST(SubtitlePhraseBuilder, MeasuresCharactersWithoutBlanksAndCountsWords)
{
    EXPECT_EQ(SubtitlePhraseBuilder::phraseLength(wordsOf({" Yes."}), Mode::cpl), 4);
    EXPECT_EQ(SubtitlePhraseBuilder::phraseLength(wordsOf({" I", " agree", " with", " you."}), Mode::cpl), 14);
    // An e with a combining accent is one character, and so is the thumb with its skin tone: 3 + 1
    // = 4.
    EXPECT_EQ(SubtitlePhraseBuilder::phraseLength(wordsOf({" e\u0301t\u00e9", "👍🏽"}), Mode::cpl), 4);
    EXPECT_EQ(SubtitlePhraseBuilder::phraseLength(wordsOf({" I", "", " you."}), Mode::wpl), 3);
}

TEST(SubtitlePhraseBuilder, ReportsProgressEveryFivePhrasesAndAtTheEnd)
{
    QStringList words;
    for (int i = 0; i < 12; ++i)
        words.append(" word.");
    QList<double> reports;
    // Twelve words that each end a phrase give reports after 5, 10 and 12 phrases.
    SubtitlePhraseBuilder::reflowPhrases(wordsOf(words), Mode::wpl, 60, 2, [&](double x) { reports.append(x); });
    EXPECT_EQ(reports, (QList<double>{5.0 / 12, 10.0 / 12, 1.0}));
}

class SubtitleReflow : public TranscriptFixture {
protected:
    // Adds words to the segment at the given position; texts carry their leading spaces.
    static void addWords(TranscribeSegment* segment, const std::vector<std::pair<QString, float>>& words)
    {
        qint64 position = 0;
        for (const auto& [text, start] : words)
            new TranscribeWord(segment, start, start + 0.4f, text, 0.8f, position++);
    }

    static void waitFor(const QFuture<void>& future)
    {
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        // Connected before setFuture, so that the finish cannot be missed.
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // A finished future needs no loop. Otherwise the watcher's signal arrives as an event
        // inside exec, so it cannot come before the loop runs.
        if (!future.isFinished())
            loop.exec();
    }

    // Two segments whose words run against the segment order, with a speaker, a favourite and a translation.
    TranscribeJob* wordedJob()
    {
        TranscribeJob* job = makeJob("Words", {{"Later part.", 5, 8, "Anna", "Später."}, {"Early part.", 0, 3}});
        // segments[0] is the later one, from 5 to 8 s, so a reflow that followed segment order
        // would put "and then more." first.
        QList<TranscribeSegment*> segments = job->orderedSegments();
        segments[0]->setFavorite(true);
        addWords(segments[0], {{" and", 5.0f}, {" then", 5.5f}, {" more.", 6.0f}});
        addWords(segments[1], {{" First", 0.0f}, {" words", 0.5f}, {" here,", 1.0f}, {" see.", 1.5f}});
        return job;
    }
};

TEST_F(SubtitleReflow, ReplacesTheSegmentsWithLinesBuiltFromTheWordsInTimeOrder)
{
    TranscribeJob* job = wordedJob();
    job->setJobStatus(JobStatus::completed);
    ASSERT_FALSE(context->save());
    SubtitleReflowVM vm(*context, job);
    vm.setMode(SubtitleReflowVM::ReflowMode::wpl);
    vm.setMaxWPL(3);
    QStringList labels;
    QObject::connect(&vm, &SubtitleReflowVM::progressLabelChanged, [&] { labels.append(vm.progressLabel()); });

    const QFuture<void> run = vm.reflow();
    // Read before the event loop runs, so reflow must set the flag before it returns.
    EXPECT_TRUE(vm.isProcessing());
    waitFor(run);

    EXPECT_FALSE(vm.isProcessing());
    EXPECT_EQ(labels, (QStringList{"Reflowing subtitles...", "Updating segments...", "Reflow completed."}));
    // Progress ends at 0.9; completion shows in the label and in isProcessing.
    EXPECT_DOUBLE_EQ(vm.progress(), 0.9);
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);

    const QString id = job->id();
    reopen(context);
    TranscribeJob* stored = context->fetchJobs().value().first();
    ASSERT_EQ(stored->id(), id);
    const QList<TranscribeSegment*> segments = stored->orderedSegments();
    QStringList texts;
    for (const TranscribeSegment* segment : segments) {
        texts.append(segment->text());
        EXPECT_EQ(segment->originalText(), segment->text());
        EXPECT_EQ(segment->speaker(), nullptr);
        EXPECT_FALSE(segment->favorite());
        EXPECT_EQ(segment->translatedText(), std::nullopt);
        EXPECT_EQ(segment->position(), texts.size() - 1);
    }
    // Three words fill a line, so "see." is left over; taking in the next phrase would make 4
    // words. Texts lose the leading space that the words below keep.
    EXPECT_EQ(texts, (QStringList{"First words here,", "see.", "and then more."}));
    EXPECT_FLOAT_EQ(segments[0]->start(), 0.0f);
    EXPECT_FLOAT_EQ(segments[0]->end(), 1.4f);
    EXPECT_FLOAT_EQ(segments[0]->duration(), 1.4f);
    const QList<TranscribeWord*> words = segments[2]->orderedWords();
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0]->word(), " and");
    EXPECT_EQ(words[2]->position(), 2);
    EXPECT_FLOAT_EQ(words[2]->start(), 6.0f);
    EXPECT_FLOAT_EQ(words[2]->probability(), 0.8f);
    EXPECT_EQ(stored->speakers().size(), 1) << "speakers are only unlinked";
}

TEST_F(SubtitleReflow, AJobWithoutWordsKeepsItsSegmentsAndStatus)
{
    TranscribeJob* job = makeJob("No words", {{"Only text.", 0, 2}});
    job->setJobStatus(JobStatus::completed);
    TranscribeSegment* segment = job->orderedSegments().first();
    SubtitleReflowVM vm(*context, job);
    const QFuture<void> run = vm.reflow();
    // Without words there is nothing to wait for: the future is finished on return and the label
    // stays at its first value.
    EXPECT_TRUE(run.isFinished());
    EXPECT_FALSE(vm.isProcessing());
    EXPECT_EQ(job->orderedSegments(), QList<TranscribeSegment*>{segment});
    EXPECT_EQ(job->jobStatus(), JobStatus::completed);
    EXPECT_EQ(vm.progressLabel(), "Reflowing subtitles...");
}

TEST_F(SubtitleReflow, ReadsTheSegmentsThroughTheirOrderedGetterEvenWhenTheCacheIsEmpty)
{
    TranscribeJob* job = wordedJob();
    // With the flag cleared and the cache empty, code that read the cache directly would find no
    // segments.
    job->setIsOrdered(false);
    job->setOrderedSegmentsCache({});
    SubtitleReflowVM vm(*context, job);
    vm.setMaxCPL(60);
    waitFor(vm.reflow());
    QStringList texts;
    for (const TranscribeSegment* segment : job->orderedSegments())
        texts.append(segment->text());
    // All 31 characters would fit in 60. But "First words here," spends its one merge on "see.",
    // so the last phrase stays separate.
    EXPECT_EQ(texts, (QStringList{"First words here, see.", "and then more."}));
}

} // namespace
