// The settings sheet in the real application under a virtual X server: opened from the sidebar, its
// whisper.cpp page downloads a model from a fake hub on 127.0.0.1, the row ends downloaded, and after
// the sheet closes the Transcription page's model picker shows the model as downloaded.
#include "ModelFileServer.h"

#include "app/QuillmarkApp.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/FileUtils.h"
#include "ui/settings/SettingsSheetVM.h"
#include "ui/settings/TranscribeCommonSettingVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QQuickItem* findVisible(QQuickWindow& window, const QString& objectName)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == objectName && item->isVisible())
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// Waits for the item to show, then clicks its centre.
bool clickWhenShown(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = findVisible(window, objectName)) != nullptr; }, 5000))
        return false;
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
}

TEST(SettingsDownloadTest, AModelDownloadedFromTheWhisperCppPageShowsAsDownloaded)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ModelFileServer hub;
    QByteArray model("lmgg");
    model.append(QByteArray(256 * 1024, '\x01'));
    hub.serve("/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin", {200, model, "application/octet-stream", {}});
    qputenv(WhisperCppDownloadSource::baseUrlVariable, hub.baseUrl().toString().toUtf8());
    QSettings().setValue(OnboardingGate::completedKey, true);

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    ASSERT_TRUE(clickWhenShown(*window, "menu-settings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return findVisible(*window, "general-settings") != nullptr; }, 5000));
    auto* sheet = qobject_cast<SettingsSheetVM*>(app.sheetPresenter().frontmost());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(app.globalContextVM().showSettingsSheet());

    // The whisper.cpp page has no sidebar row; a link selects it, as the job page's does.
    sheet->setSelectedTab(SettingsTab::whisperCppModel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findVisible(*window, "model-row-whisper_cpp_large_v3") != nullptr; }, 5000));
    QQuickItem* row = findVisible(*window, "model-row-whisper_cpp_large_v3");
    QQuickItem* action = nullptr;
    for (QQuickItem* child : row->findChildren<QQuickItem*>())
        if (child->objectName() == "model-action")
            action = child;
    ASSERT_TRUE(action);
    EXPECT_EQ(action->property("text").toString(), "\u21E9");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());

    ASSERT_TRUE(QTest::qWaitFor([&] { return action->property("text").toString() == "\u2715"; }, 30000))
        << "the row shows its delete button once downloaded";
    EXPECT_EQ(hub.requestCount(), 1);
    const QString file = FileUtils::appSupportSubdirectory("whisper-cpp-model").value() + "/ggml-large-v3.ggml";
    EXPECT_EQ(QFileInfo(file).size(), model.size());

    ASSERT_TRUE(clickWhenShown(*window, "settings-close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.sheetPresenter().rowCount() == 0; }, 5000));
    EXPECT_FALSE(app.globalContextVM().showSettingsSheet());

    app.settingsPresenter().openSettings(SettingsTab::transcribe);
    auto* reopened = qobject_cast<SettingsSheetVM*>(app.sheetPresenter().frontmost());
    ASSERT_TRUE(reopened);
    auto* transcription = qobject_cast<TranscribeCommonSettingVM*>(reopened->page());
    ASSERT_TRUE(transcription);
    bool listedDownloaded = false;
    for (const QVariant& entry : transcription->modelEntries())
        if (entry.toMap()["id"] == "whisper_cpp_large_v3")
            listedDownloaded = entry.toMap()["isDownloaded"].toBool();
    EXPECT_TRUE(listedDownloaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findVisible(*window, "default-model-picker") != nullptr; }, 5000));
}

} // namespace
