// The model pages of the settings sheet in the real application under a virtual X server: rows no source
// publishes say they cannot be downloaded and offer no button, and a download the hub refuses shows its
// reason on the row and in the toast.
#include "HangCeiling.h"
#include "ModelFileServer.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"
#include "ui/settings/SettingsSheetVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/shell/QmlSetup.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The row's descendant with this objectName; null when it has none.
QQuickItem* part(QQuickItem& row, const QString& objectName)
{
    // findChildren returns hidden items too, which WindowItems::findVisible would pass over, so
    // the test can fetch a button or an error line that is not showing and check its visibility.
    for (QQuickItem* child : row.findChildren<QQuickItem*>())
        if (child->objectName() == objectName)
            return child;
    return nullptr;
}

// Polls for the item named "model-row-" plus id, so "Marlowave_v3" is sought as
// "model-row-Marlowave_v3". A timeout is recorded as a failure but does not end the test: null
// comes back, and the caller must assert the row before using it.
QQuickItem* shownRow(QQuickWindow& window, const QString& id)
{
    QQuickItem* row = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (row = WindowItems::findVisible(window, "model-row-" + id)) != nullptr; }, hangCeilingMs))
        << id.toStdString();
    return row;
}

TEST(UnavailableRowsTest, RowsWithoutASourceSayWhyAndARefusedDownloadShowsItsReason)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ModelFileServer hub;
    hub.serve("/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin", {404, "Entry not found", "text/plain", {}});
    // Set before the application is built, so the download clicked below goes to the local server
    // and meets the 404.
    qputenv(WhisperCppDownloadSource::baseUrlVariable, hub.baseUrl().toString().toUtf8());
    // The first-run sheet opens by itself unless onboarding is marked finished, and could then be
    // in front of the settings.
    QSettings().setValue(OnboardingGate::completedKey, true);

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "menu-settings"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(*window, "general-settings") != nullptr; }, hangCeilingMs));
    // Read only once the general page shows; the cast gives null if another kind of sheet is in
    // front.
    auto* sheet = qobject_cast<SettingsSheetVM*>(app.sheetPresenter().frontmost());
    ASSERT_TRUE(sheet);

    // Each reason is the start of the expected text, compared with startsWith, so the wording
    // after it is free to change.
    const struct {
        SettingsTab tab;
        const char* id;
        const char* reason;
    } unavailable[] = {
        {SettingsTab::transcription, "large_v3_german", "Cannot be downloaded: no public whisper.cpp model file exists"},
        {SettingsTab::transcription, "large_v2_turbo", "Cannot be downloaded: no public whisper.cpp model file exists"},
        {SettingsTab::marlowaveModel, "Marlowave_v2", "Cannot be downloaded: Parakeet TDT 0.6B v2 is published only"},
    };
    for (const auto& c : unavailable) {
        SCOPED_TRACE(c.id);
        sheet->setSelectedTab(c.tab);
        QQuickItem* row = shownRow(*window, c.id);
        ASSERT_TRUE(row);
        QQuickItem* reason = part(*row, "model-unavailable-reason");
        ASSERT_TRUE(reason);
        EXPECT_TRUE(reason->isVisible());
        EXPECT_TRUE(reason->property("text").toString().startsWith(c.reason)) << reason->property("text").toString().toStdString();
        // The button must exist and be hidden; asserting it first keeps the next line from
        // dereferencing null.
        ASSERT_TRUE(part(*row, "model-action"));
        EXPECT_FALSE(part(*row, "model-action")->isVisible()) << "no download button";
    }
    // No tab is selected here: the last entry of the table leaves the sheet on marlowaveModel, so
    // reordering the table would break this lookup.
    QQuickItem* available = shownRow(*window, "Marlowave_v3");
    ASSERT_TRUE(available);
    EXPECT_TRUE(part(*available, "model-action")->isVisible());
    EXPECT_FALSE(part(*available, "model-unavailable-reason")->isVisible());

    sheet->setSelectedTab(SettingsTab::whisperCppModel);
    QQuickItem* row = shownRow(*window, "whisper_cpp_large_v3");
    ASSERT_TRUE(row);
    QQuickItem* action = part(*row, "model-action");
    ASSERT_TRUE(action);
    WindowItems::click(*window, *action);
    QQuickItem* error = part(*row, "model-download-error");
    ASSERT_TRUE(error);
    // The error item exists before the failure, so the wait is for its visibility. The toast is
    // checked without a wait of its own and must be set by the time the row shows the error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, hangCeilingMs)) << "the failure shows on the row";
    EXPECT_TRUE(error->property("text").toString().startsWith("Download failed: ")) << error->property("text").toString().toStdString();
    EXPECT_TRUE(app.popupTextVM().text().startsWith("Whisper Large V3: Download failed: "))
        << app.popupTextVM().text().toStdString();
    EXPECT_EQ(action->property("symbol").toString(), "arrow.down.circle.fill") << "the row can be downloaded again";
}

} // namespace
