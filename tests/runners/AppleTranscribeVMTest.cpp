/*
 * Runs the platform-speech transcriber on the speech fixture's recordings and checks what it
 * writes to a job in a real store, and the state it shows meanwhile. SetUp stores the job, run()
 * starts a transcription and turns the event loop until its callback comes, and the tests then
 * read segments from the job and progress, text and errors from the runner. The callback also
 * comes after a failure or a cancellation, so the outcome has to be read from the runner. Which
 * speech models are found depends on a process-wide environment variable, which one test
 * redirects.
 */
#include "EventWait.h"
#include "PlatformSpeechFixture.h"
#include "SpeechFixture.h"
#include "StdoutCapture.h"
#include "StoreFixture.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/PocketSphinxModels.h"
#include "engines/runners/PocketSphinxPhrases.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// A job in a real store file and the platform-speech catalogue row.
class AppleTranscribeVMTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test starts without its
        // recordings or its store.
        ASSERT_EQ(PlatformSpeechFixture::shared().problem(), "");
        context = openStore();
        ASSERT_TRUE(context);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        // The job starts with no known duration; the test that checks progress during a run sets
        // one itself.
        job->setDuration(std::nullopt);
        context->insert(job);
        ASSERT_FALSE(context->save());
    }

    // Runs to the end; false when `finished` never came.
    bool run(AppleTranscribeVM& runner, const QString& wav, const QString& language = QStringLiteral("en"))
    {
        bool finished = false;
        // A true result says only that the run ended. Failed runs call back as well, so callers
        // check hasError() separately.
        runner.transcribe(QUrl::fromLocalFile(wav), &row, language, [&] { finished = true; });
        return processEventsUntil([&] { return finished; });
    }

    QList<TranscribeSegment*> segmentsByPosition() const
    {
        QList<TranscribeSegment*> segments = job->segments();
        // Sorts a local copy by the stored position, so the tests do not depend on the order in
        // which the job lists its segments.
        std::sort(segments.begin(), segments.end(),
                  [](const TranscribeSegment* a, const TranscribeSegment* b) { return a->position() < b->position(); });
        return segments;
    }

    // The context, the job and the row outlive the runner, which each test builds on its own stack
    // and which is handed pointers or references to them.
    std::unique_ptr<ModelContext> context;
    TranscribeJob* job = nullptr;
    // Made by hand with the id, file name and type that the catalogue publishes, so no catalogue
    // has to be loaded first.
    SottovoxModel row{QStringLiteral("apple_on_device"), QStringLiteral("On-device"), QStringLiteral("Built-in"),
                      std::nullopt, QStringLiteral("apple_speech"), true, std::nullopt, ModelType::apple};
};

// A phrase's words, in order and inside its times, spell its text.
void expectWordsMakeTheSegment(const TranscribeSegment& segment)
{
    // Names the phrase in any failure below, since the helper is called in loops over many
    // segments.
    SCOPED_TRACE(segment.text().toStdString());
    const QList<TranscribeWord*> words = segment.orderedWords();
    // A fatal failure here leaves only this helper, not the calling test; it keeps first() and
    // last() below from running on an empty list.
    ASSERT_FALSE(words.isEmpty());
    QString text;
    // Starting from the segment's own start holds the first word to the same rule as the later
    // ones: none begins before the previous one ends.
    float previousEnd = segment.start();
    for (const TranscribeWord* word : words) {
        text += word->word();
        EXPECT_TRUE(word->word().startsWith(' ')) << word->word().toStdString();
        EXPECT_GE(word->start(), previousEnd);
        EXPECT_GT(word->end(), word->start());
        EXPECT_GT(word->probability(), 0);
        EXPECT_LE(word->probability(), 1);
        previousEnd = word->end();
    }
    // Each word carries its leading space, so plain joining spells the phrase: " good" and "
    // morning" give " good morning", and trimming removes only the outer space.
    EXPECT_EQ(text.trimmed(), segment.text());
    EXPECT_FLOAT_EQ(words.first()->start(), segment.start());
    EXPECT_FLOAT_EQ(words.last()->end(), segment.end());
}

// Points the runner at another model root while it lives.
class ModelRoot {
public:
    // The variable belongs to the whole process, so the object has to exist before the run starts
    // and live until it has ended.
    explicit ModelRoot(const QString& root) { qputenv(PocketSphinxModels::rootVariable, root.toLocal8Bit()); }
    ~ModelRoot() { qunsetenv(PocketSphinxModels::rootVariable); }
};

} // namespace

// Each utterance is one segment at the time its speech has in the file: the silence before it is counted.
TEST_F(AppleTranscribeVMTest, EachUtteranceBecomesASegmentAtItsTimeInTheFile)
{
    const PlatformSpeechFixture& speech = PlatformSpeechFixture::shared();
    // Roughly the length of the file: the first sentence, the pause, and four seconds for the
    // second sentence. This is the one test that expects progress above zero while a run is under
    // way.
    job->setDuration(speech.firstSentenceEnd() + PlatformSpeechFixture::pauseBetween + 4);
    AppleTranscribeVM runner(*context, job, nullptr);
    QList<double> progress;
    QObject::connect(&runner, &AppleTranscribeVM::stateChanged, [&] {
        // The finished state reports a progress of 1 with isTranscribing() false. Leaving it out
        // keeps the list to values shown during the run.
        if (runner.isTranscribing())
            progress << runner.transcriptionProgress();
    });
    ASSERT_TRUE(run(runner, speech.twoSentences()));

    ASSERT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
    const QList<TranscribeSegment*> segments = segmentsByPosition();
    // A minimum and not an exact count, because one sentence may come back as several phrases.
    ASSERT_GE(segments.size(), 2);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TranscribeSegment* segment = segments[i];
        // Positions count up from 0 without gaps, in the order of the audio.
        EXPECT_EQ(segment->position(), i);
        EXPECT_GT(segment->start(), 0);
        EXPECT_GT(segment->end(), segment->start());
        EXPECT_FLOAT_EQ(segment->duration(), segment->end() - segment->start());
        EXPECT_FALSE(segment->text().isEmpty());
        EXPECT_EQ(segment->originalText(), segment->text());
        expectWordsMakeTheSegment(*segment);
        if (i > 0) {
            EXPECT_GE(segment->start(), segments[i - 1]->end());
        }
    }
    // Allows a start from 0.1 s before the leading silence ends to 0.7 s after it.
    EXPECT_NEAR(segments.first()->start(), PlatformSpeechFixture::leadingSilence + 0.3, 0.4);
    EXPECT_GE(segments.last()->start(), speech.firstSentenceEnd());

    QStringList texts;
    for (const TranscribeSegment* segment : segments)
        texts << segment->text();
    EXPECT_EQ(runner.transcription(), texts.join(' '));
    // The file's first sentence is recognised as well as the rest, not lost to an unsuited cepstral mean.
    EXPECT_TRUE(segments.first()->text().contains("morning")) << runner.transcription().toStdString();
    // Compares pointers, so the cache must hold the very same segment objects in position order.
    EXPECT_EQ(job->orderedSegmentsCache(), segments);
    EXPECT_EQ(runner.transcriptionProgress(), 1);
    EXPECT_FALSE(runner.transcriptionProgressLabel());
    EXPECT_FALSE(runner.isTranscribing());
    ASSERT_FALSE(progress.isEmpty());
    // Progress stays at or below 0.99 while the run lasts; 1 is kept for a run that has completed.
    EXPECT_TRUE(std::all_of(progress.cbegin(), progress.cend(), [](double p) { return p >= 0 && p <= 0.99; }));
    EXPECT_GT(progress.last(), 0);

    ASSERT_FALSE(context->save());
    reopen(context);
    // Reading the count back from the file shows that the segments were stored and not merely
    // attached to the job in memory. Only the size of the old list is used, as its pointers came
    // from the earlier context.
    EXPECT_EQ(context->fetchAll<TranscribeSegment>().value().size(), segments.size());
}

// Sentences spoken in one breath are one utterance to the voice-activity split; they come back as
// phrases at their pauses, none longer than two subtitle lines, each with its words.
TEST_F(AppleTranscribeVMTest, ASpokenParagraphBecomesPhrasesAtItsPauses)
{
    AppleTranscribeVM runner(*context, job, nullptr);
    ASSERT_TRUE(run(runner, PlatformSpeechFixture::shared().paragraph()));

    ASSERT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
    const QList<TranscribeSegment*> segments = segmentsByPosition();
    EXPECT_GE(segments.size(), 4) << runner.transcription().toStdString();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // Both limits hold for each phrase: a short text spoken slowly can still be too long in
        // seconds.
        EXPECT_LE(segments[i]->text().size(), PocketSphinxPhrases::maxCharacters);
        EXPECT_LE(segments[i]->duration(), PocketSphinxPhrases::maxSeconds);
        expectWordsMakeTheSegment(*segments[i]);
        if (i > 0) {
            EXPECT_GE(segments[i]->start(), segments[i - 1]->end());
        }
    }
    EXPECT_TRUE(runner.transcription().contains("weather")) << runner.transcription().toStdString();
}

// The language check fails before the run starts, so the last run's text and progress stay.
TEST_F(AppleTranscribeVMTest, AnUnsupportedLanguageFailsTheSetUpAndWritesNothing)
{
    AppleTranscribeVM runner(*context, job, nullptr);
    // The message names the locale after mapping: 'ja' becomes 'ja-JP', while 'ru' and 'auto' have
    // no mapping and appear as given.
    const std::pair<const char*, const char*> cases[] = {
        {"ru", "Failed to set up PocketSphinx: Language 'ru' is not supported by PocketSphinx."},
        {"ja", "Failed to set up PocketSphinx: Language 'ja-JP' is not supported by PocketSphinx."},
        {"auto", "Failed to set up PocketSphinx: Language 'auto' is not supported by PocketSphinx."},
    };
    // One runner serves all the cases, so each failure must replace the previous message and leave
    // the runner able to start again.
    for (const auto& [language, message] : cases) {
        ASSERT_TRUE(run(runner, PlatformSpeechFixture::shared().twoSentences(), language));
        EXPECT_TRUE(runner.hasError()) << language;
        EXPECT_EQ(runner.errorMessage(), QString(message));
        EXPECT_FALSE(runner.isTranscribing());
        EXPECT_EQ(runner.transcriptionProgress(), 0);
        EXPECT_TRUE(job->segments().isEmpty());
    }
}

// A locale whose folder lacks its models cannot be installed from here: that is logged and the run
// then fails on the missing models, naming the locale.
TEST_F(AppleTranscribeVMTest, ALocaleWithoutItsModelsIsLoggedThenFailsTheAnalysis)
{
    QTemporaryDir root;
    // An empty folder is enough for the locale to count as supported, yet not as installed.
    QDir(root.path()).mkpath("fr-fr");
    const ModelRoot models(root.path());
    AppleTranscribeVM runner(*context, job, nullptr);
    StdoutCapture out;
    ASSERT_TRUE(run(runner, PlatformSpeechFixture::shared().twoSentences(), "fr"));
    const QString printed = out.text();
    EXPECT_TRUE(printed.contains("Locale: fr-FR, Supported: true, Installed: false")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Could not create asset installation request for 'fr-FR'")) << printed.toStdString();
    EXPECT_TRUE(runner.hasError());
    // The prefix tells the stage: the locale passed the set-up, whose failures begin with "Failed
    // to set up", and the run stopped at the audio.
    EXPECT_EQ(runner.errorMessage(), "Failed to process audio: No speech model is installed for 'fr-FR'.");
    EXPECT_FALSE(runner.isTranscribing());
}

TEST_F(AppleTranscribeVMTest, AudioThatCannotBeReadFailsTheRunWithTheReason)
{
    QTemporaryDir folder;
    const QString loud = folder.filePath("44k.wav");
    // Valid speech at another sample rate, so the rate is the only reason to refuse it. The -R
    // option makes sox give repeatable output.
    ASSERT_FALSE(SpeechFixture::run("sox", {"-R", PlatformSpeechFixture::shared().twoSentences(), "-r", "44100", loud}));
    const QString text = folder.filePath("text.wav");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text, not audio");
    // Closing flushes the text to disk before the runner opens the file.
    file.close();
    const std::pair<QString, const char*> cases[] = {
        {folder.filePath("absent.wav"), "Cannot open"},
        {loud, "44100 Hz"},
        {text, ""},
    };
    AppleTranscribeVM runner(*context, job, nullptr);
    for (const auto& [path, reason] : cases) {
        ASSERT_TRUE(run(runner, path));
        EXPECT_TRUE(runner.hasError());
        const QString message = runner.errorMessage().value_or(QString());
        EXPECT_TRUE(message.startsWith("Failed to process audio: ")) << message.toStdString();
        EXPECT_TRUE(message.contains(path) && message.contains(reason)) << message.toStdString();
        EXPECT_FALSE(runner.isTranscribing());
        // A failed run keeps its label, whereas a completed or cancelled one clears it.
        EXPECT_EQ(runner.transcriptionProgressLabel(), "Transcribing...");
    }
    EXPECT_TRUE(job->segments().isEmpty());
}

TEST_F(AppleTranscribeVMTest, BlankResultsWriteNothingAndKeepThePosition)
{
    AppleTranscribeVM runner(*context, job, nullptr);
    // Called directly, without a run, to control the exact text. The next position goes 0, 1, 1, 2
    // over the four calls: blank text leaves it alone, and each written segment takes the current
    // value and moves it on.
    runner.appendResultSegment(" \n\t", 0.5f, 1, 0.5f);
    runner.appendResultSegment("  hello there \n", 1, 2, 1);
    runner.appendResultSegment("\n", 2, 3, 1);
    runner.appendResultSegment("again", 3, 4, 1);
    const QList<TranscribeSegment*> segments = segmentsByPosition();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), "hello there");
    EXPECT_EQ(segments[0]->position(), 0);
    EXPECT_EQ(segments[1]->text(), "again");
    EXPECT_EQ(segments[1]->position(), 1);
    // This is the position the next segment would take, not that of the last one written.
    EXPECT_EQ(runner.lastSegmentPosition(), 2);
}

TEST_F(AppleTranscribeVMTest, CancellingStopsTheRunKeepsWrittenSegmentsAndResetsTheState)
{
    AppleTranscribeVM runner(*context, job, nullptr);
    bool finished = false;
    int finishedCalls = 0;
    // -1 means that nothing has been cancelled yet. If no segment ever appeared it would stay -1,
    // and the size check at the end would fail.
    qsizetype atCancel = -1;
    QObject::connect(&runner, &AppleTranscribeVM::stateChanged, [&] {
        if (atCancel < 0 && !job->segments().isEmpty()) {
            // Recorded before cancelling, so a state change sent from within cancelTranscription()
            // finds the guard closed and does not cancel a second time.
            atCancel = job->segments().size();
            runner.cancelTranscription();
        }
    });
    runner.transcribe(QUrl::fromLocalFile(PlatformSpeechFixture::shared().twoSentences()), &row, "en", [&] {
        finished = true;
        ++finishedCalls;
    });
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    // One more pass lets anything still queued arrive, so a late segment or a second callback
    // would be caught by the checks below.
    QCoreApplication::processEvents();

    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(job->segments().size(), atCancel);
    EXPECT_TRUE(runner.isCancelled());
    EXPECT_FALSE(runner.isTranscribing());
    EXPECT_FALSE(runner.hasError());
    EXPECT_EQ(runner.transcriptionProgress(), 0);
    EXPECT_FALSE(runner.transcriptionProgressLabel());
    EXPECT_TRUE(runner.transcription().isEmpty());
    // The counter returns to 0 even though the segments already written stay in the job.
    EXPECT_EQ(runner.lastSegmentPosition(), 0);
}

// A second run replaces the first: both callers hear the end, and only the second run writes.
TEST_F(AppleTranscribeVMTest, ANewRunCancelsTheRunningOne)
{
    AppleTranscribeVM runner(*context, job, nullptr);
    bool firstFinished = false;
    bool secondFinished = false;
    runner.transcribe(QUrl::fromLocalFile(PlatformSpeechFixture::shared().longTalk()), &row, "en",
                      [&] { firstFinished = true; });
    // Started with no event processed in between, so the first run cannot have reported its end
    // yet.
    runner.transcribe(QUrl::fromLocalFile(PlatformSpeechFixture::shared().twoSentences()), &row, "en",
                      [&] { secondFinished = true; });
    ASSERT_TRUE(processEventsUntil([&] { return firstFinished && secondFinished; }));
    EXPECT_FALSE(runner.hasError());
    const QList<TranscribeSegment*> segments = segmentsByPosition();
    ASSERT_FALSE(segments.isEmpty());
    // The second run numbers its segments from 0 again.
    EXPECT_EQ(segments.first()->position(), 0);
    // The shorter file's speech ends within six seconds of its first sentence, so a later end time
    // can only come from the long talk.
    EXPECT_LT(segments.last()->end(), PlatformSpeechFixture::shared().firstSentenceEnd() + 6)
        << "a segment from the longer first file was written";
}

TEST(AppleTranscribeVMLocale, LanguageCodesMapToLocalesAndOthersPassUnchanged)
{
    // Covers a code whose locale uses another language code ('no' to 'nb-NO'), one without a
    // mapping ('ru') and one that is already a full locale ('en-GB').
    const std::pair<const char*, const char*> cases[] = {
        {"en", "en-US"}, {"no", "nb-NO"}, {"yue", "yue-CN"}, {"pt", "pt-BR"}, {"ru", "ru"}, {"en-GB", "en-GB"},
    };
    for (const auto& [code, locale] : cases)
        EXPECT_EQ(AppleTranscribeVM::localeForLanguage(code), locale) << code;
}
