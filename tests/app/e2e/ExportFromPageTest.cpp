// The export sheet of a job page in the real application under a virtual X server, at the default window
// size: SRT chosen, Export clicked, the save dialog accepted with its "Export" button, the file written,
// and the sheet closed with its cross.
#include "HangCeiling.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The title finds the row in the list and also gives the proposed file name, "Briefing.srt".
const QString jobTitle = "Briefing";

void writeCompletedJob()
{
    // This has to be the path where the application looks for its store, or the list would stay
    // empty.
    const QString store = FileUtils::applicationSupportDirectory().value() + "/Quillmark/default.store";
    // SQLite creates a missing database file but not its folder.
    QDir().mkpath(QFileInfo(store).path());
    // The context belongs to this function and is destroyed on return, before the application
    // opens the same file.
    Result<std::unique_ptr<ModelContext>> context = ModelContext::open(store);
    ASSERT_TRUE(context.ok()) << context.error().description.toStdString();
    // The test never creates this media file; the export is made from the segments alone.
    auto* job = new TranscribeJob(JobType::audio, jobTitle, "", QUrl::fromLocalFile(QDir::homePath() + "/none.wav").toString());
    job->setJobStatus(JobStatus::completed);
    job->setDuration(4.0);
    context.value()->insert(job);
    new TranscribeSegment("Good morning, everyone.", job, 0.0f, 1.5f, 1.5f, 0);
    new TranscribeSegment("Let us begin.", job, 1.5f, 3.25f, 1.75f, 1);
    ASSERT_FALSE(context.value()->save());
}

bool isButtonWithText(QQuickItem* item, const QString& text)
{
    // Naming the class as a string avoids the need for Qt's private button header.
    return item->inherits("QQuickAbstractButton") && item->property("text").toString() == text;
}

TEST(ExportFromPageTest, SrtExportedFromTheJobPageThenTheSheetClosedWithItsCross)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QSettings().setValue(OnboardingGate::completedKey, true);
    writeCompletedJob();
    // A failed ASSERT in writeCompletedJob() leaves only that function, so the test has to stop
    // itself here.
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The sheet's height is compared with the window's below, so the check covers the default size
    // only if this holds.
    EXPECT_EQ(window->size(), QSize(1200, 770));

    QQuickItem* row = nullptr;
    // The assignment inside the condition keeps the found row for the click that follows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (row = WindowItems::findVisibleWithText(*window, "row-title", jobTitle)) != nullptr; }, hangCeilingMs));
    WindowItems::click(*window, *row);
    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "export-button"));
    QQuickItem* sheet = WindowItems::waitForVisible(*window, "transcribe-export-view");
    ASSERT_TRUE(sheet);
    EXPECT_LE(sheet->height(), window->height());
    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "format-SRT"));

    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "export-save"));
    // The sheet's own save button may carry the same text, so it is ruled out by its object name
    // and only the dialog's button matches.
    QQuickItem* accept = WindowItems::waitForVisible(*window, [](QQuickItem* item) {
        return isButtonWithText(item, "Export") && item->objectName() != "export-save";
    });
    ASSERT_TRUE(accept) << "the save dialog's button reads Export";
    // "Open" would be the label of a dialog for choosing an existing file.
    EXPECT_FALSE(WindowItems::findVisible(*window, [](QQuickItem* item) { return isButtonWithText(item, "Open"); }));
    QQuickItem* name = WindowItems::findVisible(*window, "fileNameTextField");
    ASSERT_TRUE(name);
    // The suffix follows the format picked on the sheet: SRT gives ".srt".
    EXPECT_EQ(name->property("text").toString(), jobTitle + ".srt");
    WindowItems::click(*window, *accept);

    // The sheet proposes the documents folder.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" + jobTitle + ".srt";
    // The file is polled for, as the click need not have written it by the time it returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file); }, hangCeilingMs)) << file.toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString srt = QString::fromUtf8(written.readAll());
    // The first segment runs from 0.0 to 1.5 s; SRT writes hours, minutes and seconds, then a
    // comma and three digits of milliseconds, hence 00:00:01,500.
    EXPECT_TRUE(srt.contains("00:00:00,000 --> 00:00:01,500")) << srt.toStdString();
    EXPECT_TRUE(srt.contains("Let us begin.")) << srt.toStdString();

    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "export-close"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !WindowItems::findVisible(*window, "transcribe-export-view"); }, hangCeilingMs))
        << "the cross closes the sheet";
    EXPECT_TRUE(WindowItems::findVisible(*window, "export-button")) << "back on the job page";
}

} // namespace
