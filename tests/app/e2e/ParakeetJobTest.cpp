// A Parakeet model downloaded from a local hub through the catalogue and converted on this machine, then a
// dropped WAV file on the real main window, queued from the job list and transcribed on Parakeet to
// "completed" with its segments and words stored.
#include "HangCeiling.h"
#include "ModelFileServer.h"
#include "SpeechFixture.h"
#include "TinyParakeetModel.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobListVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Takes one process through a single chain in which each step feeds the next. The hub's address
// goes into the environment before the application is built, the catalogue row found by id is
// downloaded, its id becomes the default model, and a file dropped on the window makes the job
// that uses it. Progress is seen by polling with qWaitFor, which keeps the event loop running
// between looks and gives up at hangCeilingMs. The lookup by id gives null while the catalogue has
// no such row, so it serves both as a wait condition and as the getter.
SottovoxModel* row(MarlowaveModelVM& catalogue, const QString& id)
{
    for (SottovoxModel* model : catalogue.models())
        if (model->id() == id)
            return model;
    return nullptr;
}

TEST(ParakeetJobTest, ADownloadedParakeetRowTranscribesADroppedJobToCompleted)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ModelFileServer hub;
    hub.serve(TinyParakeetModel::hubPath(), {200, TinyParakeetModel::publishedBytes(), "application/octet-stream", {}, false});
    qputenv("REGISTRY_URL", hub.baseUrl().toString().toUtf8());
    QSettings().setValue(OnboardingGate::completedKey, true);
    const QString talk = QDir::homePath() + "/talk.wav";
    ASSERT_FALSE(SpeechFixture::speak(talk, "Good morning. The meeting starts now, and it ends at noon.", 40.0));

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(app.marlowaveModelVM(), "Marlowave_v3"); }, hangCeilingMs));
    SottovoxModel* v3 = row(app.marlowaveModelVM(), "Marlowave_v3");
    app.marlowaveModelVM().downloadModel(v3);
    // This wait ends on a failed download as well as a good one; the check after it tells them
    // apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v3->isDownloading(); }, hangCeilingMs));
    ASSERT_TRUE(v3->isDownloaded());

    // The drop below names no model, so the default has to be chosen first.
    app.systemSettingVM().setDefaultModelID("Marlowave_v3");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    WindowItems::dropFile(*window, talk);
    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 1);
    TranscribeJob* job = app.transcribeJobListVM().jobs().first();
    app.mainWindowVM().closeJob();
    // Nothing here starts the job by hand: the wait relies on the queue picking it up. A job that
    // fails never meets the condition, so its status and error are printed when the time is up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->jobStatus() == JobStatus::completed; }, hangCeilingMs))
        << rawValue(job->jobStatus()).toStdString() << " " << job->errorMsg().value_or("").toStdString();
    ASSERT_FALSE(job->segments().isEmpty());
    EXPECT_FALSE(job->segments().first()->words().isEmpty());

    // The store file holds what the job shows.
    Result<std::unique_ptr<ModelContext>> reader = ModelContext::open(sharedModelContainer().storePath());
    ASSERT_TRUE(reader.ok());
    // The counts can be compared directly because this job is the only one in the list.
    EXPECT_EQ(reader.value()->fetchAll<TranscribeSegment>().value().size(), job->segments().size());
    EXPECT_FALSE(reader.value()->fetchAll<TranscribeWord>().value().isEmpty());
    qunsetenv("REGISTRY_URL");
}

} // namespace
