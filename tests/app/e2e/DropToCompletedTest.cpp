// The whole path a person takes, in the real application under a virtual X server: a WAV dropped on the
// main window becomes a queued job, the queue transcribes it with whisper.cpp (a generated tiny model
// installed as a downloaded catalogue row), and its row ends showing the job completed with its length.
#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "ui/joblist/JobRowModel.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QMimeData>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(DropToCompletedTest, ADroppedWavIsTranscribedAndItsRowShowsIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const Result<QString> models = FileUtils::appSupportSubdirectory("whisper-cpp-model");
    ASSERT_TRUE(models.ok());
    // The file's base name has to match the "ggml-large-v3" given in the model row below, which
    // leaves out the extension.
    ASSERT_FALSE(TinyWhisperModel::write(models.value() + "/ggml-large-v3.ggml"));
    ModelContext& store = sharedModelContainer();
    store.insert(new SottovoxModel("whisper_cpp_large_v3", "Whisper Large V3", "3.1 GB", std::nullopt, "ggml-large-v3",
                                   true, QDateTime::currentDateTime(), ModelType::whisperCpp));
    ASSERT_FALSE(store.save());
    QSettings().setValue(OnboardingGate::completedKey, true);
    const QString wav = QDir::homePath() + "/greeting.wav";
    // The length of 3.0 s is what the row must later show as "00:03".
    ASSERT_FALSE(SpeechFixture::speak(wav, "Good morning. The meeting starts now.", 3.0));

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    // The default model is chosen before the drop, so it is in place when the job is queued. The
    // id is that of the row inserted above.
    app.systemSettingVM().setDefaultModelID("whisper_cpp_large_v3");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(wav)});
    const QPoint centre(window->width() / 2, window->height() / 2);
    // The enter event comes first because Qt Quick's drop areas take a drop only from a drag that
    // has entered them. Both events use the same mime data, which has to outlive them.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() returns after the event is handled, so the job is expected at once, without a
    // wait.
    QCoreApplication::sendEvent(window, &drop);

    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 1);
    TranscribeJob* job = app.transcribeJobListVM().jobs().first();
    EXPECT_EQ(job->title(), "greeting.wav");
    EXPECT_EQ(app.mainWindowVM().currentJob(), job) << "one dropped file opens its page";
    // Closing the page brings back the list, whose row is read below.
    app.mainWindowVM().closeJob();

    ASSERT_TRUE(QTest::qWaitFor([&] { return job->jobStatus() == JobStatus::completed; }, hangCeilingMs))
        << rawValue(job->jobStatus()).toStdString() << " " << job->errorMsg().value_or("").toStdString();
    // The row is polled separately, since its text may follow the job's status later. Comparing
    // the whole list also shows that there is exactly one such row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::visibleTexts(*window, "row-duration") == QStringList{"00:03"}; }, hangCeilingMs))
        << WindowItems::visibleTexts(*window, "row-duration").join(",").toStdString();
    EXPECT_EQ(WindowItems::visibleTexts(*window, "row-title"), QStringList{"greeting.wav"});
    EXPECT_TRUE(WindowItems::visibleTexts(*window, "row-badge").isEmpty()) << "a completed job shows no badge";
    // The job is at index 1, not 0, although only one title is visible: the model's first row is
    // not a job.
    const QModelIndex row = app.jobListVM().rows()->index(1);
    EXPECT_EQ(app.jobListVM().rows()->data(row, JobRowModel::statusRole).toString(), "completed");
}

} // namespace
