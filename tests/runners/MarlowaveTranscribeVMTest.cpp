// The Parakeet runner on a generated tiny model, real WAV files and a real store file.
#include "EventWait.h"
#include "FakeAudioInputs.h"
#include "FakeScheduler.h"
#include "ModelFileServer.h"
#include "StoreFixture.h"
#include "TinyParakeetModel.h"
#include "WavBytes.h"

#include "engines/runners/MarlowaveTranscribeVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

// Lets texts be compared by their characters alone, whatever spacing was put between words and
// segments.
QString withoutSpaces(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The job in a real store, the settings, the v3 row, a local hub with nothing on it, and the tiny model
// installed where a finished download leaves it, speaking words and stop characters.
class MarlowaveTranscribeVMTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // The address is set before the runner exists, so a download it tries goes to the local
        // hub, which has no models to give.
        qputenv("REGISTRY_URL", hub.baseUrl().toString().toUtf8());
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
        // The job is saved ahead of any run, so a later look at the store shows only what the run
        // itself saved.
        ASSERT_FALSE(context->save());
        row = std::make_unique<SottovoxModel>(QStringLiteral("Marlowave_v3"), QStringLiteral("Parakeet V3"),
                                              QStringLiteral("494 MB"), std::nullopt, QStringLiteral("Marlowave_v3"),
                                              true, std::nullopt, ModelType::marlowave);
        folder = TinyParakeetModel::install();
        ASSERT_FALSE(folder.isEmpty());
        // Marked entries open words, bare letters extend them and the stops can close segments, so
        // the model's output can exercise each path of the segmenter.
        ASSERT_TRUE(TinyParakeetModel::setVocabulary(
            folder, {"\u2581the", "a", ".", "\u2581cat", "s", ",", "\u2581dog", "o", "\u2581run", "!", "e", "\u2581sun",
                     "n", "\u2026", "\u2581I", "t"}));
        runner = std::make_unique<MarlowaveTranscribeVM>(*context, job, settings.get());
        QObject::connect(runner.get(), &MarlowaveTranscribeVM::stateChanged, [this] {
            // The signal also fires when something other than the progress changes. Dropping
            // repeats leaves one entry per step, which the tests can compare as an exact list.
            if (progress.isEmpty() || progress.last() != runner->transcriptionProgress())
                progress << runner->transcriptionProgress();
            // Remembers that the state was ever on, since it is off again by the time a test can
            // look.
            transcribingSeen = transcribingSeen || runner->isTranscribing();
        });
    }
    // Later tests in the process must not inherit the address of a hub that is gone.
    void TearDown() override { qunsetenv("REGISTRY_URL"); }

    // The file is closed, and so flushed, when the function returns, before the runner gets the
    // path.
    QString writeWav(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(home.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The count is in samples at 16000 per second, so 480000 make one piece of 30 s.
    QString tonesWav(const QString& name, std::size_t samples)
    {
        return writeWav(name, WavBytes::riff(WavBytes::pcmFormat() + WavBytes::chunk("data", WavBytes::samplesOf(TinyParakeetModel::tones(samples)))));
    }

    // Runs the row on the file to its end; false when it never ended.
    bool run(const QString& path, SottovoxModel* model = nullptr)
    {
        // Cleared before the start, so the first value of this run is recorded even if it equals
        // the last one of the run before.
        progress.clear();
        bool finished = false;
        // The callback comes at the end of failed and cancelled runs too, so a true result says
        // only that the run ended. Without a model the installed v3 row is used.
        runner->transcribe(QUrl::fromLocalFile(path), model ? model : row.get(), QStringLiteral("en"), [&] { finished = true; });
        return processEventsUntil([&] { return finished; });
    }

    // Reads through a newly opened context, so it sees what was saved and not what the runner's
    // own context holds in memory.
    template <typename Record>
    QList<Record*> stored()
    {
        readers.push_back(openStore());
        QList<Record*> records = readers.back()->fetchAll<Record>().value();
        // Sorted here so that the checks do not rely on the order in which the store returns
        // records.
        std::sort(records.begin(), records.end(), [](Record* a, Record* b) { return a->position() < b->position(); });
        return records;
    }

    ModelFileServer hub;
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    // Declared before the settings and the runner, which are built on it. Members are destroyed in
    // reverse order, so it outlives both.
    std::unique_ptr<ModelContext> context;
    // Every context opened to read the store stays open, so the records read stay alive.
    std::vector<std::unique_ptr<ModelContext>> readers;
    std::unique_ptr<SystemSettingVM> settings;
    TranscribeJob* job = nullptr;
    std::unique_ptr<SottovoxModel> row;
    QString folder;
    std::unique_ptr<MarlowaveTranscribeVM> runner;
    QList<double> progress;
    bool transcribingSeen = false;
};

} // namespace

TEST_F(MarlowaveTranscribeVMTest, AWavRunsInThirtySecondPiecesIntoSegmentsAndWordsInTheStore)
{
    // 61 s make 976000 samples: two full pieces and a last one of 1 s.
    const float seconds = 61.0f;
    ASSERT_TRUE(run(tonesWav("talk.wav", std::size_t(seconds * 16000))));

    EXPECT_FALSE(runner->hasError()) << runner->errorMessage().value_or("").toStdString();
    EXPECT_FALSE(runner->isTranscribing());
    EXPECT_EQ(runner->transcriptionProgressLabel(), QStringLiteral("Transcribing..."));
    // The progress is finished pieces over all pieces, so three pieces give steps of a third after
    // the opening zero.
    EXPECT_EQ(progress, (QList<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    ASSERT_FALSE(runner->transcription().isEmpty());

    const QList<TranscribeSegment*> segments = stored<TranscribeSegment>();
    const QList<TranscribeWord*> words = stored<TranscribeWord>();
    ASSERT_FALSE(segments.isEmpty());
    ASSERT_FALSE(words.isEmpty());
    // Every token's text is in exactly one word, the carried ones and the last one included.
    QString wordText;
    for (qsizetype i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i]->word().toStdString());
        // Word positions start at 1 and have no gaps, even where a word was carried from one piece
        // to the next.
        EXPECT_EQ(words[i]->position(), i + 1);
        EXPECT_LE(words[i]->start(), words[i]->end());
        EXPECT_GE(words[i]->start(), 0.0f);
        EXPECT_LE(words[i]->end(), seconds);
        EXPECT_EQ(words[i]->probability(), 1.0f);
        wordText += words[i]->word();
    }
    // The same characters in the same order on both sides: a word lost or doubled at a piece
    // boundary would show up here.
    EXPECT_EQ(withoutSpaces(wordText), withoutSpaces(runner->transcription()));
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](TranscribeWord* word) { return word->start() >= 30.0f; }))
        << "the second piece's words are placed after its 30 s offset";
    float previousEnd = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i]->position(), i);
        const QList<TranscribeWord*> own = segments[i]->orderedWords();
        ASSERT_FALSE(own.isEmpty());
        QString text;
        for (TranscribeWord* word : own)
            text += word->word();
        // Each word brings its own leading space, so joining them needs no separator and only the
        // outer spaces are trimmed.
        EXPECT_EQ(segments[i]->text(), text.trimmed());
        EXPECT_EQ(segments[i]->originalText(), segments[i]->text());
        EXPECT_FLOAT_EQ(segments[i]->start(), own.first()->start());
        EXPECT_FLOAT_EQ(segments[i]->end(), own.last()->end());
        EXPECT_FLOAT_EQ(segments[i]->duration(), segments[i]->end() - segments[i]->start());
        // Segments may touch but not overlap, and they follow each other in time.
        EXPECT_GE(segments[i]->start(), previousEnd);
        previousEnd = segments[i]->end();
    }
    // The list the job keeps in memory has to agree with what reached the store.
    EXPECT_EQ(job->orderedSegmentsCache().size(), segments.size());
}

TEST_F(MarlowaveTranscribeVMTest, PieceBoundariesAndWavLayouts)
{
    const QByteArray format = WavBytes::pcmFormat();
    const auto data = [](std::size_t samples) { return WavBytes::chunk("data", WavBytes::samplesOf(TinyParakeetModel::tones(samples))); };
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<double> progress;
        float seconds;
    };
    // The number of pieces is the sample count divided by 480000, rounded up: 480001 samples make
    // two, hence the step at 0.5. A file without samples makes none, so the progress stays at 0
    // and the run ends without an error.
    const Case cases[] = {
        {"exactly one piece", WavBytes::riff(format + data(480000)), {0.0, 1.0}, 30.0f},
        // The one-sample last piece is padded to the recogniser's minimum instead of failing the run.
        {"one sample past a piece", WavBytes::riff(format + data(480001)), {0.0, 0.5, 1.0}, 30.0f + 1.0f / 16000.0f},
        {"shorter than a second", WavBytes::riff(format + data(8000)), {0.0, 1.0}, 0.5f},
        // Samples come from the "data" chunk wherever it lies, never from a fixed header length.
        {"a metadata chunk before the samples",
         WavBytes::riff(format + WavBytes::chunk("LIST", QByteArray(4000, 'x')) + data(480000)), {0.0, 1.0}, 30.0f},
        {"no samples", WavBytes::riff(format + WavBytes::chunk("data", {})), {0.0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As the pipeline does before a run.
        for (TranscribeSegment* segment : job->segments())
            context->remove(segment);
        // The removal has to reach the store, because the check at the end reads every word there.
        // Words left from a 30 s case would break the 0.5 s limit of the short one.
        ASSERT_FALSE(context->save());
        ASSERT_TRUE(run(writeWav(QString(c.name) + ".wav", c.bytes)));
        EXPECT_FALSE(runner->hasError()) << runner->errorMessage().value_or("").toStdString();
        EXPECT_EQ(progress, c.progress);
        // Token times inside a short piece's padding are held to the audio's end.
        for (TranscribeWord* word : stored<TranscribeWord>())
            EXPECT_LE(word->end(), c.seconds);
    }
}

TEST_F(MarlowaveTranscribeVMTest, ACancelKeepsThePieceInFlightAndSavesNothingMore)
{
    bool cancelled = false;
    QObject::connect(runner.get(), &MarlowaveTranscribeVM::stateChanged, [&] {
        // Acts once, at the first progress above zero, which comes when the first of the three
        // pieces is done.
        if (cancelled || runner->transcriptionProgress() <= 0.0)
            return;
        // Set before the timer is started, so further signals cannot queue a second cancel. The
        // timer itself defers the cancel to the event loop, outside the runner's own signal.
        cancelled = true;
        // As the pipeline cancels: the flag, then the reset, once the second piece is under way.
        QTimer::singleShot(0, runner.get(), [&] {
            // The flag goes first, so the run is already marked as cancelled when the reset
            // reports its change.
            runner->setIsCancelled(true);
            runner->resetTranscriptionState();
        });
    });
    // Three full pieces, 90 s: one done before the cancel, one under way and one that must not
    // start.
    ASSERT_TRUE(run(tonesWav("talk.wav", 3 * 480000)));

    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(runner->isCancelled());
    EXPECT_FALSE(runner->isTranscribing());
    EXPECT_FALSE(runner->hasError());
    // Zero at the end, although the recorded list also holds the step for the second piece.
    EXPECT_EQ(runner->transcriptionProgress(), 0.0);
    EXPECT_EQ(runner->transcriptionProgressLabel(), QString(""));
    EXPECT_TRUE(progress.contains(2.0 / 3.0)) << "the second piece, in flight at the cancel, was merged";
    EXPECT_FALSE(progress.contains(1.0)) << "the third piece never started";
    bool secondPieceWords = false;
    for (TranscribeSegment* segment : job->segments()) {
        // The second piece ends at 60 s, so anything later would have come from the third.
        EXPECT_LE(segment->end(), 60.0f);
        secondPieceWords = secondPieceWords || segment->start() >= 30.0f;
    }
    EXPECT_TRUE(secondPieceWords) << "the second piece's words are in the job";
    // The job in memory has the segments of two pieces, yet the store has none, because saving
    // belongs to the end of a complete run.
    EXPECT_TRUE(stored<TranscribeSegment>().isEmpty()) << "no flush and no save after a cancel";
}

TEST_F(MarlowaveTranscribeVMTest, FailuresEndTheRunWithTheirText)
{
    // 32000 samples are 2 s, a valid file, so the cases that use it fail because of the model and
    // not the audio.
    const QString talk = tonesWav("talk.wav", 32000);
    // Long enough to contain a header, but with no RIFF mark in it.
    const QString notWav = writeWav("notes.wav", QByteArray(4096, 'x'));
    // It has the same model type as the Parakeet rows, so the refusal has to come from the name it
    // carries.
    SottovoxModel whisperRow(QStringLiteral("tiny"), QStringLiteral("Tiny"), QStringLiteral("76 MB"), std::nullopt,
                             QStringLiteral("tiny"), true, std::nullopt, ModelType::marlowave);
    SottovoxModel v2(QStringLiteral("Marlowave_v2"), QStringLiteral("Parakeet V2"), QStringLiteral("476 MB"), std::nullopt,
                     QStringLiteral("Marlowave_v2"), false, std::nullopt, ModelType::marlowave);
    struct Case {
        const char* name;
        QString path;
        SottovoxModel* model;
        bool removeModels;
        QString message;
        // Whether the runner ever reported that it was transcribing. The unknown row is turned
        // away before that point, while the other cases fail after it.
        bool starts;
    };
    const Case cases[] = {
        {"a row naming no Parakeet model", talk, &whisperRow, false, "Model not initialized.", false},
        {"a file that is no WAV", notWav, nullptr, false, "Failed to read audio file: " + notWav, true},
        {"a version with no published source", talk, &v2, false, "Parakeet TDT 0.6B v2 is published only", true},
        {"models missing and the hub without them", talk, nullptr, true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deletion is not undone, so the case that asks for it has to stay last.
        if (c.removeModels)
            QDir(folder).removeRecursively();
        // The flag only ever turns on, so each case has to clear it first.
        transcribingSeen = false;
        ASSERT_TRUE(run(c.path, c.model));
        EXPECT_TRUE(runner->hasError());
        ASSERT_TRUE(runner->errorMessage());
        EXPECT_FALSE(runner->errorMessage()->isEmpty());
        // The cases share one runner, so a message left over from the case before would be caught
        // here. The last case gives an empty prefix, which matches any text, so for it the check
        // above is the one that counts.
        EXPECT_TRUE(runner->errorMessage()->startsWith(c.message)) << runner->errorMessage()->toStdString();
        EXPECT_FALSE(runner->isTranscribing());
        EXPECT_EQ(transcribingSeen, c.starts);
    }
    // No failed run may leave a partial segment in the job.
    EXPECT_TRUE(job->segments().isEmpty());
}
