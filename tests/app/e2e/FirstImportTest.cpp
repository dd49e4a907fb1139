// A new user's first import, in the real application under a virtual X server: no model is downloaded,
// so a dropped WAV of spoken English falls back to the platform speech row and is transcribed in English.
#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/TranscribeJob.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(FirstImportTest, AFileImportedWithNoModelDownloadedIsTranscribedInEnglishByPlatformSpeech)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QSettings().setValue(OnboardingGate::completedKey, true);
    const QString wav = QDir::homePath() + "/greeting.wav";
    ASSERT_FALSE(SpeechFixture::speak(wav, "Good morning. The meeting starts now.", 3.0));

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    WindowItems::dropFile(*window, wav);
    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 1);
    TranscribeJob* job = app.transcribeJobListVM().jobs().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->jobStatus() == JobStatus::completed || job->jobStatus() == JobStatus::failed; }, hangCeilingMs))
        << rawValue(job->jobStatus()).toStdString();
    EXPECT_EQ(job->jobStatus(), JobStatus::completed) << job->errorMsg().value_or("").toStdString();
    EXPECT_EQ(job->model(), QString("On-device (PocketSphinx)"));
    EXPECT_EQ(job->language(), QString("en"));
    EXPECT_FALSE(job->segments().isEmpty());
}

} // namespace
