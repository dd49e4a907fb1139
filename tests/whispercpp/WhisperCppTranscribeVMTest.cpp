/*
 * Drives WhisperCppTranscribeVM through whole runs and checks what it leaves behind: stored
 * segments and words, progress, error text and the cancelled flag. SetUp puts a fresh copy of the
 * shared model at modelPath before each test, so a test may delete or overwrite that copy without
 * touching the original. Each test builds a runner on the fixture's context and job, calls run(),
 * then reads the runner's state or the stored segments.
 */
#include "RunnerFixture.h"
#include "TinyModelFixture.h"
#include "WavBytes.h"

#include <QFile>

// The runner on real whisper.cpp with the generated model, which says
// "[0.20] The quick brown fox, jumps. [2.00][2.02]你。 café! [3.00]".
using namespace WavBytes;

namespace {

class WhisperCppTranscribeVMTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so a reported problem ends the
        // test here.
        ASSERT_TRUE(tiny.problem().isEmpty()) << tiny.problem().toStdString();
        // QFile::copy does not overwrite, so a file already at modelPath would make it fail.
        QFile::remove(modelPath);
        ASSERT_TRUE(QFile::copy(tiny.modelPath(), modelPath));
    }

    TinyModelFixture& tiny = TinyModelFixture::shared();
};

TEST_F(WhisperCppTranscribeVMTest, writesSegmentsAndWordsWhileWhisperCppDecodes)
{
    WhisperCppTranscribeVM runner(*context, job, settings.get());
    QList<double> progress;
    qsizetype segmentsWhileRunning = 0;
    // The label filter keeps the progress of other phases out of the sorted check below.
    QObject::connect(&runner, &WhisperCppTranscribeVM::stateChanged, [&] {
        if (runner.transcriptionProgressLabel().value_or("").startsWith(QStringLiteral("Transcribing on ")))
            progress << runner.transcriptionProgress();
        // Reaching 4 here shows that the segments were stored before the run ended.
        if (runner.isTranscribing())
            segmentsWhileRunning = std::max(segmentsWhileRunning, job->segments().size());
    });

    ASSERT_TRUE(run(runner, tiny.speechPath()));
    EXPECT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
    EXPECT_FALSE(runner.isCancelled());
    EXPECT_FALSE(runner.isTranscribing());
    EXPECT_EQ(segmentsWhileRunning, 4);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_EQ(job->language(), QStringLiteral("en"));

    const QList<TranscribeSegment*> segments = storedSegments();
    // The phrase has only two timed stretches, 0.20-2.00 and 2.02-3.00, yet four segments are
    // expected, each ending at its punctuation mark.
    EXPECT_EQ(textsOf(segments), (QStringList{"The quick brown fox,", "jumps.", "你。", "café!"}));
    ASSERT_EQ(segments.size(), 4);
    // Positions count from 1 over all pieces: "fox" is 4, "," 5, "jumps" 6, "." 7, "你" 8, "。" 9,
    // "caf" 10, "é" 11 and "!" 12. A mark joins the word before it, so 5, 7, 9 and 12 never
    // appear.
    const QList<QList<qint64>> positions{{1, 2, 3, 4}, {6}, {8}, {10, 11}}; // merged punctuation leaves gaps
    float previousStart = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        TranscribeSegment* segment = segments[i];
        EXPECT_EQ(segment->position(), i);
        EXPECT_EQ(segment->originalText(), segment->text());
        EXPECT_EQ(wordPositions(segment), positions[i]);
        EXPECT_GE(segment->start(), previousStart);
        EXPECT_LE(segment->start(), segment->end());
        EXPECT_LE(segment->end(), 8.0f);
        previousStart = segment->start();
        // Words are joined without a separator, so each must carry its own leading space for the
        // text to match.
        QString joined;
        for (TranscribeWord* word : segment->orderedWords()) {
            EXPECT_LE(word->start(), word->end());
            EXPECT_LE(word->end(), 8.0f);
            joined += word->word();
        }
        EXPECT_EQ(joined.trimmed(), segment->text());
    }
}

// The phrase's last timestamp is 3.00 s, so unbounded times could pass the 1.5 s limit; segment
// ends and word ends must both keep to it.
TEST_F(WhisperCppTranscribeVMTest, keepsTimesInsideShortAudio)
{
    WhisperCppTranscribeVM runner(*context, job, settings.get());
    ASSERT_TRUE(run(runner, tiny.shortSpeechPath()));
    ASSERT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
    const QList<TranscribeSegment*> segments = storedSegments();
    ASSERT_FALSE(segments.isEmpty());
    for (TranscribeSegment* segment : segments) {
        EXPECT_LE(segment->end(), 1.5f) << segment->text().toStdString();
        for (TranscribeWord* word : segment->orderedWords())
            EXPECT_LE(word->end(), 1.5f) << word->word().toStdString();
    }
}

TEST_F(WhisperCppTranscribeVMTest, cancelEndsTheRunAndTheNextRunIsNormal)
{
    WhisperCppTranscribeVM runner(*context, job, settings.get());
    QList<QString> labels;
    QObject::connect(&runner, &WhisperCppTranscribeVM::stateChanged, [&] {
        labels << runner.transcriptionProgressLabel().value_or(QStringLiteral("<none>"));
        // Cancels from inside the runner's own signal. Once the label reads "Cancelling...", the
        // prefix no longer matches, so a nested stateChanged does not cancel again.
        if (runner.isTranscribing() && labels.last().startsWith(QStringLiteral("Transcribing on ")))
            runner.cancelTranscription();
    });
    ASSERT_TRUE(run(runner, tiny.speechPath()));
    EXPECT_TRUE(runner.isCancelled());
    EXPECT_FALSE(runner.hasError());
    EXPECT_FALSE(runner.isTranscribing());
    EXPECT_EQ(runner.transcriptionProgressLabel(), QString());
    EXPECT_TRUE(labels.contains(QStringLiteral("Cancelling...")));

    // Left connected, the handler would cancel the second run too.
    QObject::disconnect(&runner, &WhisperCppTranscribeVM::stateChanged, nullptr, nullptr);
    ASSERT_TRUE(run(runner, tiny.speechPath()));
    EXPECT_FALSE(runner.isCancelled());
    EXPECT_FALSE(runner.hasError());
    // Four segments hold positions 0 to 3, so this is the position after the last. It is 4 and no
    // higher, so nothing from the cancelled run is counted on top.
    EXPECT_EQ(runner.lastSegmentPosition(), 4);
}

TEST_F(WhisperCppTranscribeVMTest, failuresAreReportedWithTheirReasons)
{
    const QString missingAudio = tiny.folder() + QStringLiteral("/gone.wav");
    const QString impossibleAudio = tiny.folder() + QStringLiteral("/channels.wav");
    const QString garbage = QStringLiteral("not a model");
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString audio;
        QString message;
    } cases[] = {
        {"modelFileMissing", [&] { QFile::remove(modelPath); }, tiny.speechPath(),
         QStringLiteral("Failed to set up Whisper.cpp: Model file not found at: ") + modelPath},
        {"modelUnreadable",
         [&] {
             QFile::remove(modelPath);
             QFile file(modelPath);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(garbage.toUtf8().repeated(1000));
         },
         tiny.speechPath(), QStringLiteral("Failed to set up Whisper.cpp: WhisperCpp bridge not initialized")},
        // Audio errors name the file the user added (the job's), not the working copy the engine read.
        {"audioMissing", [] {}, missingAudio,
         QStringLiteral("Transcription failed: Transcription failed: Audio file not found: /media/talk.wav")},
        {"audioClaimsImpossibleChannels",
         [&] {
             QFile file(impossibleAudio);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // One 16-bit frame of 65535 channels would take 131070 bytes, more than the 64000
             // bytes of data, but the error must name the channel count.
             file.write(riff(format(1, 65535, 16000, 16) + chunk("data", QByteArray(64000, '\1'))));
         },
         impossibleAudio,
         QStringLiteral("Transcription failed: Transcription failed: Cannot read /media/talk.wav: "
                        "its header claims 65535 channels")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WhisperCppTranscribeVM runner(*context, job, settings.get());
        // The model is restored before prepare() spoils something, so the damage of one case does
        // not reach the next.
        QFile::remove(modelPath);
        ASSERT_TRUE(QFile::copy(tiny.modelPath(), modelPath));
        c.prepare();
        // run() must succeed even when the transcription fails; the failure shows in the runner's
        // state.
        ASSERT_TRUE(run(runner, c.audio));
        EXPECT_TRUE(runner.hasError());
        EXPECT_EQ(runner.errorMessage(), c.message);
        EXPECT_FALSE(runner.isTranscribing());
        EXPECT_FALSE(runner.isCancelled());
    }
}

TEST_F(WhisperCppTranscribeVMTest, aFailedLoadLeavesPositionsAndCancelledAsTheyWere)
{
    WhisperCppTranscribeVM runner(*context, job, settings.get());
    ASSERT_TRUE(run(runner, tiny.speechPath()));
    ASSERT_EQ(runner.lastSegmentPosition(), 4);

    // Without the file the run fails while loading, and the position must stay at 4 instead of
    // starting over.
    QFile::remove(modelPath);
    ASSERT_TRUE(run(runner, tiny.speechPath()));
    EXPECT_TRUE(runner.hasError());
    EXPECT_EQ(runner.lastSegmentPosition(), 4);

    runner.cancelTranscription(); // nothing runs: only the flags change
    ASSERT_TRUE(run(runner, tiny.speechPath()));
    EXPECT_TRUE(runner.hasError());
    // A run that loads its model clears this flag, as the cancel test shows; one that fails to
    // load must not.
    EXPECT_TRUE(runner.isCancelled());
}

}
