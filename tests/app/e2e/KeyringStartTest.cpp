// Start-up on a session bus whose Secret Service never answers (a keyring showing its first-run password
// prompt), in the real application under a virtual X server: the window shows and lists the stored jobs
// without the service being asked anything; a key is asked for only when a page needs it, and the window
// keeps answering meanwhile.
#include "HangCeiling.h"
#include "HeldSecretService.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/AIServiceInstance.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SharedModelContainer.h"
#include "model/SystemSetting.h"
#include "model/TranscribeJob.h"
#include "ui/settings/SettingsSheetVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What a returning user's store holds: a job, and keys kept by a secret store (here a file, so making
// them asks the service nothing).
void storeJobAndKeys()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quillmark";
    QDir().mkpath(folder);
    auto opened = ModelContext::open(folder + "/default.store", std::make_shared<SecretFileStore>(QDir::homePath() + "/keys.json"));
    ASSERT_TRUE(opened.ok());
    ModelContext& context = *opened.value();
    auto* job = new TranscribeJob(JobType::audio, "Standup.wav", "", QUrl::fromLocalFile(QDir::homePath() + "/Standup.wav").toString());
    job->setJobStatus(JobStatus::completed);
    context.insert(job);
    auto* settings = new SystemSetting();
    settings->setDeepLAPIKey("deepl-key-4242:fx");
    context.insert(settings);
    context.insert(new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "sk-key-4242"));
    ASSERT_FALSE(context.save());
    context.finishSecretWork();
}

TEST(KeyringStartTest, StartingAsksTheSecretServiceNothingAndAKeyIsAskedForOffTheWindowsThread)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    HeldSecretService service;
    ASSERT_TRUE(service.start()) << "the test runs on a session bus of its own";
    storeJobAndKeys();
    QSettings().setValue(OnboardingGate::completedKey, true);

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::visibleTexts(*window, "row-title") == QStringList{"Standup.wav"}; }, hangCeilingMs))
        << WindowItems::visibleTexts(*window, "row-title").join(",").toStdString();
    EXPECT_EQ(service.calls(), QStringList{}) << "start-up asks the keyring nothing";

    // The Translation page needs the DeepL key: the service is asked, and the window goes on answering.
    app.settingsPresenter().openSettings(SettingsTab::translation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.calls().isEmpty(); }, hangCeilingMs));
    auto* sheet = qobject_cast<SettingsSheetVM*>(app.sheetPresenter().frontmost());
    ASSERT_TRUE(sheet);
    sheet->setSelectedTab(SettingsTab::general);
    EXPECT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(*window, "general-settings") != nullptr; }, hangCeilingMs))
        << "the window answers while the keyring holds its answer";
    EXPECT_TRUE(service.calls().first().startsWith("org.freedesktop")) << service.calls().join("; ").toStdString();
    service.refuseAll();
    sharedModelContainer().finishSecretWork();
}

} // namespace
