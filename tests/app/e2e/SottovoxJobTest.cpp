// A Sottovox model downloaded from a local hub through the catalogue and converted on this machine, then two
// dropped WAV files on the real main window: the first is transcribed on Sottovox to "completed" with its
// segments and words stored, the second is cancelled while it runs.
#include "HangCeiling.h"
#include "ModelFileServer.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs two jobs in one application on the same downloaded model, one to its end and one cut short.
// The model's bytes are generated afresh on each call, once for the hub and once for the checksum,
// so the generator has to give identical bytes every time. The cache prefill setting decides how
// the model behaves: off for the first job, whose text is checked word for word, and on for the
// second, which must last long enough to be cancelled. Waiting is done by polling with qWaitFor,
// which lets the application's events run meanwhile.
QByteArray tinyModel()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("tiny.ggml");
    // A function that returns a value cannot use gtest's ASSERT macros, so a failed write is
    // recorded here and the function goes on, returning an empty array if the file cannot be
    // opened. The bytes are read before the return because the temporary folder is deleted with
    // its object.
    EXPECT_FALSE(TinyWhisperModel::write(path));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives null while the catalogue has no row with this id, which lets the test wait on it before
// using the row.
SottovoxModel* row(SottovoxModelVM& catalogue, const QString& id)
{
    for (SottovoxModel* model : catalogue.models())
        if (model->id() == id)
            return model;
    return nullptr;
}

TEST(SottovoxJobTest, ADownloadedSottovoxRowTranscribesAJobAndACancelStopsAnother)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ModelFileServer hub;
    hub.serve("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", {200, tinyModel(), "application/octet-stream", {}});
    // The hub gives the tiny test model in place of whisper.cpp's, so its checksum is the one listed.
    WhisperCppChecksums::override("tiny", QCryptographicHash::hash(tinyModel(), QCryptographicHash::Sha1).toHex());
    qputenv(WhisperCppDownloadSource::baseUrlVariable, hub.baseUrl().toString().toUtf8());
    QSettings().setValue(OnboardingGate::completedKey, true);
    const QString first = QDir::homePath() + "/first.wav";
    const QString second = QDir::homePath() + "/second.wav";
    ASSERT_FALSE(SpeechFixture::speak(first, "The quick brown fox jumps over the lazy dog.", 4.0));
    ASSERT_FALSE(SpeechFixture::speak(second, "Good morning. The meeting starts now.", 20.0));

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(app.sottovoxModelVM(), "tiny"); }, hangCeilingMs));
    SottovoxModel* tiny = row(app.sottovoxModelVM(), "tiny");
    app.sottovoxModelVM().downloadModel(tiny);
    // A failed download also ends this wait, so the result is checked separately afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tiny->isDownloading(); }, hangCeilingMs));
    ASSERT_TRUE(tiny->isDownloaded());
    ASSERT_TRUE(tiny->modelFolderName());

    app.systemSettingVM().setDefaultModelID("tiny");
    app.systemSettingVM().setCachePrefill(false); // fed its whole prompt, the tiny model says its phrase
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    WindowItems::dropFile(*window, first);
    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 1);
    TranscribeJob* done = app.transcribeJobListVM().jobs().first();
    app.mainWindowVM().closeJob();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->jobStatus() == JobStatus::completed; }, hangCeilingMs))
        << rawValue(done->jobStatus()).toStdString() << " " << done->errorMsg().value_or("").toStdString();
    ASSERT_FALSE(done->segments().isEmpty());
    // This is shorter than the sentence spoken in the file: it is the tiny model's own phrase, not
    // a full transcript.
    EXPECT_EQ(done->segments().first()->text(), "The quick brown fox,");
    EXPECT_FALSE(done->segments().first()->words().isEmpty());
    EXPECT_EQ(done->language(), "en");

    // The store file holds what the job shows.
    Result<std::unique_ptr<ModelContext>> reader = ModelContext::open(sharedModelContainer().storePath());
    if (reader) {
        // The counts match only while the first job is the sole one with segments, so the store is
        // read before the second file is dropped.
        EXPECT_EQ(reader.value()->fetchAll<TranscribeSegment>().value().size(), done->segments().size());
        EXPECT_FALSE(reader.value()->fetchAll<TranscribeWord>().value().isEmpty());
    }

    app.systemSettingVM().setCachePrefill(true); // random text with fallbacks over 20 s: a long run
    WindowItems::dropFile(*window, second);
    app.mainWindowVM().closeJob();
    // The new job is expected at the front of the list; the check below catches the case where the
    // finished one is still there.
    TranscribeJob* cancelled = app.transcribeJobListVM().jobs().first();
    ASSERT_NE(cancelled, done);
    SottovoxTranscribeVM* runner = app.transcribeJobListVM().getSottovoxTranscribeVM(cancelled);
    // Cancelling has to hit a run in progress, not a job still queued or loading its model, so the
    // test waits for the label that the runner shows while transcribing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->transcriptionProgressLabel() == QStringLiteral("Transcribing..."); }, hangCeilingMs))
        << rawValue(cancelled->jobStatus()).toStdString();
    app.transcribeJobListVM().getTranscribeJobVM(cancelled)->cancelTranscription();
    // Both conditions are needed: the job could be marked as cancelled while its runner is still
    // working, or the runner could stop before the status changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner->isTranscribing() && cancelled->jobStatus() == JobStatus::cancelled; }, hangCeilingMs))
        << rawValue(cancelled->jobStatus()).toStdString();
    // Half a second more of running events gives a late result from the stopped run the chance to
    // overwrite the status, which the next check would show.
    QTest::qWait(500);
    EXPECT_EQ(cancelled->jobStatus(), JobStatus::cancelled);
    // Cancelling one job must leave the finished one as it was.
    EXPECT_EQ(done->jobStatus(), JobStatus::completed);
}

} // namespace
