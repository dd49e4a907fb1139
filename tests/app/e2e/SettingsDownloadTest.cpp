// The settings sheet in the real application under a virtual X server: opened from the sidebar, its
// whisper.cpp page downloads a model from a fake hub on 127.0.0.1, the row ends downloaded, and after
// the sheet closes a job page's model menu and the Transcription page's model picker list it as downloaded.
#include "HangCeiling.h"
#include "ModelFileServer.h"
#include "TinyWhisperModel.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/TranscribeJob.h"
#include "ui/settings/SettingsSheetVM.h"
#include "ui/settings/TranscribeCommonSettingVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The visible row of the job page's model menu with this name under the "Whisper.cpp" header.
QQuickItem* whisperCppRow(QQuickWindow& window, const QString& name)
{
    // Null means that the menu does not exist yet; the caller polls, so it simply asks again.
    QObject* menu = window.findChild<QObject*>("model-menu-list");
    if (!menu)
        return nullptr;
    // The menu is one flat run of entries, each header followed by its models, so the last header
    // passed tells which group an entry is in. A "Whisper Large V3" under any other header is
    // skipped.
    QString header;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem* item = nullptr;
        // The item stays null when the menu has none to give at this index. The entry is then an
        // empty map, which is no header and matches no name, so the visibility test is not reached
        // with a null item.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        const QVariantMap entry = item ? item->property("modelData").toMap() : QVariantMap{};
        if (entry["kind"] == "header")
            header = entry["text"].toString();
        else if (header == "Whisper.cpp" && entry["text"] == name && item->isVisible())
            return item;
    }
    return nullptr;
}

// Follows one model through three views that must agree after a single download: its settings row,
// the job page's menu and the Transcription page's entries. The hub address, the checksum, the
// onboarding flag and the stored job are all set up before the application is built.
TEST(SettingsDownloadTest, AModelDownloadedFromTheWhisperCppPageShowsAsDownloaded)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ModelFileServer hub;
    QTemporaryDir scratch;
    ASSERT_FALSE(TinyWhisperModel::write(scratch.filePath("tiny.bin")));
    QFile tiny(scratch.filePath("tiny.bin"));
    ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
    // The served body, the listed checksum and the expected file size all come from these same
    // bytes, so they cannot drift apart.
    const QByteArray model = tiny.readAll();
    // The hub gives the tiny test model in place of whisper.cpp's, so its checksum is the one listed.
    WhisperCppChecksums::override("large-v3", QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex());
    hub.serve("/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin", {200, model, "application/octet-stream", {}});
    qputenv(WhisperCppDownloadSource::baseUrlVariable, hub.baseUrl().toString().toUtf8());
    QSettings().setValue(OnboardingGate::completedKey, true);
    // The job is here only so that there is a page to open later. It is already completed, and no
    // Meeting.wav is written, since nothing has to be transcribed.
    auto* job = new TranscribeJob(JobType::audio, "Meeting.wav", "", QUrl::fromLocalFile(QDir::homePath() + "/Meeting.wav").toString());
    job->setJobStatus(JobStatus::completed);
    sharedModelContainer().insert(job);
    ASSERT_FALSE(sharedModelContainer().save());

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "menu-settings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(*window, "general-settings") != nullptr; }, hangCeilingMs));
    // The cast gives null if some other kind of sheet is in front, which the next check catches.
    auto* sheet = qobject_cast<SettingsSheetVM*>(app.sheetPresenter().frontmost());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(app.globalContextVM().showSettingsSheet());

    // The whisper.cpp page has no sidebar row; a link selects it, as the job page's does.
    sheet->setSelectedTab(SettingsTab::whisperCppModel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(*window, "model-row-whisper_cpp_large_v3") != nullptr; }, hangCeilingMs));
    QQuickItem* row = WindowItems::findVisible(*window, "model-row-whisper_cpp_large_v3");
    QQuickItem* action = nullptr;
    // The search starts at this row, not at the window, so that an item of the same name in
    // another model's row cannot be picked.
    for (QQuickItem* child : row->findChildren<QQuickItem*>())
        if (child->objectName() == "model-action")
            action = child;
    ASSERT_TRUE(action);
    // The symbol stands for the row's state: the arrow offers the download, and the trash can
    // waited for below appears once the model is there.
    EXPECT_EQ(action->property("symbol").toString(), "arrow.down.circle.fill");
    // The click goes to the middle of the button, mapped from its own coordinates to the window's:
    // in a button 24 wide and 24 high that is the point (12, 12) before mapping.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());

    ASSERT_TRUE(QTest::qWaitFor([&] { return action->property("symbol").toString() == "trash.fill"; }, hangCeilingMs))
        << "the row shows its delete button once downloaded";
    // Exactly one request means that the file was fetched once, with no retry and no second
    // download.
    EXPECT_EQ(hub.requestCount(), 1);
    // The file is kept under the extension .ggml, although the hub's path for it ends in .bin.
    const QString file = FileUtils::appSupportSubdirectory("whisper-cpp-model").value() + "/ggml-large-v3.ggml";
    EXPECT_EQ(QFileInfo(file).size(), model.size());

    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "settings-close"));
    // The next clicks are meant for the page behind the sheet, so the test waits until no sheet is
    // left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.sheetPresenter().rowCount() == 0; }, hangCeilingMs));
    EXPECT_FALSE(app.globalContextVM().showSettingsSheet());

    // The job page's model menu lists the model under whisper.cpp as downloaded, and it can be chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(*window, "row-title") != nullptr; }, hangCeilingMs));
    WindowItems::click(*window, *WindowItems::findVisible(*window, "row-title"));
    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "model-menu"));
    QQuickItem* entry = nullptr;
    // The lambda stores the item it found, so the entry used below is the very one that ended the
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = whisperCppRow(*window, "Whisper Large V3")) != nullptr; }, hangCeilingMs));
    const QVariantMap shown = entry->property("modelData").toMap();
    // The entry's data and the item drawn from it are checked separately: a model can be marked as
    // downloaded in the data while its menu item is still disabled or shows no mark.
    EXPECT_TRUE(shown["isDownloaded"].toBool());
    EXPECT_TRUE(entry->isEnabled());
    auto* mark = entry->property("arrow").value<QQuickItem*>()->findChild<QQuickItem*>("model-row-mark");
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->property("label").toString(), "Downloaded");
    WindowItems::click(*window, *entry);
    // The whole list is compared, so there must be exactly one visible model menu and it must
    // carry the chosen name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::visibleTexts(*window, "model-menu") == QStringList{"Whisper Large V3"}; }, hangCeilingMs))
        << WindowItems::visibleTexts(*window, "model-menu").join(",").toStdString();
    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "page-back"));

    app.settingsPresenter().openSettings(SettingsTab::transcribe);
    // The first sheet has been closed, so the view model is fetched again instead of reusing the
    // earlier pointer.
    auto* reopened = qobject_cast<SettingsSheetVM*>(app.sheetPresenter().frontmost());
    ASSERT_TRUE(reopened);
    auto* transcription = qobject_cast<TranscribeCommonSettingVM*>(reopened->page());
    ASSERT_TRUE(transcription);
    // Starting from false makes a model that is missing from the entries fail just like one listed
    // as not downloaded.
    bool listedDownloaded = false;
    for (const QVariant& listed : transcription->modelEntries())
        if (listed.toMap()["id"] == "whisper_cpp_large_v3")
            listedDownloaded = listed.toMap()["isDownloaded"].toBool();
    EXPECT_TRUE(listedDownloaded);
    // The loop above read only the view model; this confirms that the picker itself is shown in
    // the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(*window, "default-model-picker") != nullptr; }, hangCeilingMs));
}

} // namespace
