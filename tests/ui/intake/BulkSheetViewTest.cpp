/*
 * Runs the QML of the bulk sheet over the home view, sending clicks, key presses and drag events
 * to the window and reading the outcome from the items and from the view models beneath them. The
 * fixture puts one downloaded model in the catalogue and exposes the view models before the QML
 * loads. Each test opens the sheet by clicking its card, and drop() needs that sheet to be open.
 * Events and rendering are processed between an action and the checks that depend on it.
 */
#include "TextPrinters.h"
#include "FakeScheduler.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"
#include "QmlHarness.h"

#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"
#include "ui/intake/BulkTranscribeCreateSheetVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/MainWindowVM.h"
#include "ui/shell/PopupTextVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include <string>

#include <gtest/gtest.h>

namespace {

// The bulk sheet over the home view, opened from its card and driven by drops and clicks.
class BulkSheetViewTest : public ::testing::Test {
protected:
    OnboardingFixture onboarding;
    PopupTextVM popupText{onboarding.clock};
    GlobalContextVM globalContext;
    MainWindowFixture window{onboarding, globalContext, onboarding.clock};
    // Declared after the view models it is shown, so it is destroyed before them and no binding
    // outlives its source.
    QmlHarness qml;
    // The last argument marks the row as on disk, so a sheet opens with a model chosen unless a
    // test clears the flag first.
    SottovoxModel* cpp = onboarding.row("ggml-tiny", ModelType::whisperCpp, false, true);

    void SetUp() override
    {
        onboarding.settings->load();
        onboarding.settings->setDefaultModelID("ggml-tiny");
        // The catalogue's own first load is queued; it runs before the test's row goes in.
        QCoreApplication::processEvents();
        onboarding.whisperCpp->setModels({cpp});
        // The names must be known to QML before the view that refers to them is loaded.
        qml.expose("popupTextVM", &popupText);
        qml.expose("globalContextVM", &globalContext);
        window.exposeTo(qml);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // view that did not load.
        ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 800)));
        qml.render();
    }
    QQuickItem* item(const char* name) { return qml.item(name); }
    // Takes a plain file name in the home folder; no parent folders are made here.
    QString media(const QString& name)
    {
        const QString path = onboarding.home.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Plays a whole drag: it enters at the middle of the 1200 by 800 window, the overlay is
    // checked while the drag hovers, and then the drop is sent. The enter event has to come first,
    // because Qt Quick passes a drop to the item that accepted the drag.
    void drop(const QList<QUrl>& urls)
    {
        // The events keep a pointer to this data and do not copy it, so it must live until both
        // have been delivered.
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre(600, 400);
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(qml.window(), &enter);
        qml.render();
        EXPECT_TRUE(item("bulk-drop-overlay")->isVisible());
        EXPECT_FALSE(window.mainWindow->isDropTarget()) << "the sheet takes the drag, not the window";
        QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(qml.window(), &dropped);
        qml.processEvents();
    }
};

TEST_F(BulkSheetViewTest, DroppedFilesBecomeABatchOnCreate)
{
    qml.click(item("card-bulk"));
    ASSERT_TRUE(item("bulk-sheet"));
    EXPECT_TRUE(item("bulk-no-folder")->isVisible());
    // The model is already chosen, so the lack of media is what holds the button back.
    EXPECT_FALSE(item("bulk-create")->isEnabled());
    EXPECT_EQ(item("bulk-create-reason")->property("text").toString(),
              "Add media files, or choose a folder that holds some, to transcribe.");
    EXPECT_EQ(item("bulk-model-menu")->property("text").toString(), "GGML-TINY");

    // Three files are dropped, but the text file is not media, so the heading counts two.
    drop({QUrl::fromLocalFile(media("one.mp3")), QUrl::fromLocalFile(media("two.wav")),
          QUrl::fromLocalFile(media("readme.txt"))});
    EXPECT_FALSE(item("bulk-drop-overlay")->isVisible());
    EXPECT_TRUE(item("bulk-file-box")->isVisible());
    EXPECT_EQ(item("bulk-file-heading")->property("text").toString(), "2 file(s) selected:");
    EXPECT_FALSE(item("bulk-auto-detect")->isVisible()) << "files mode hides the watch switch";

    qml.click(item("bulk-vocabulary-text"));
    // The text goes in one key at a time. A line break has to be sent as the Return key, since it
    // is not a printable character.
    for (const char c : std::string("Anna Lindqvist\nScrivora")) {
        if (c == '\n')
            QTest::keyClick(qml.window(), Qt::Key_Return);
        else
            QTest::keyClick(qml.window(), c);
    }
    qml.render();
    EXPECT_EQ(item("bulk-vocabulary-note")->property("text").toString(), "Uses 2 of 2 terms");
    qml.click(item("bulk-format-SRT"));
    qml.click(item("bulk-format-DOCX"));
    // Switching off export beside the source asks for a folder and blocks creation. The second
    // click below switches it on again, which clears the reason without any folder being chosen.
    qml.click(item("bulk-export-to-source"));
    EXPECT_TRUE(item("bulk-select-location")->isVisible());
    EXPECT_FALSE(item("bulk-create")->isEnabled()) << "no export folder yet";
    EXPECT_EQ(item("bulk-create-reason")->property("text").toString(), "Choose a folder for the exports.");
    EXPECT_TRUE(item("bulk-create-reason")->isVisible());
    qml.click(item("bulk-export-to-source"));
    ASSERT_TRUE(item("bulk-create")->isEnabled());
    EXPECT_EQ(item("bulk-create-reason")->property("text").toString(), "");
    qml.click(item("bulk-create"));
    qml.processEvents();
    qml.render();

    EXPECT_EQ(window.mainWindow->bulkSheet(), nullptr);
    EXPECT_FALSE(qml.find<QQuickItem>("bulk-sheet"));
    const QList<TranscribeJob*> jobs = window.jobList->jobs();
    // Two file jobs and their batch. The newest comes first, so two.wav, added last, leads and the
    // batch is at the end.
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0]->title(), "two.wav");
    EXPECT_EQ(jobs[1]->title(), "one.mp3");
    EXPECT_EQ(jobs[2]->isBatchVirtualJob(), true);
    // Text was on from the start, and the two format clicks added the others.
    EXPECT_EQ(jobs[0]->autoExportFormat(), "Text,SRT,DOCX");
    EXPECT_EQ(jobs[0]->vocabulary(), "Anna Lindqvist\nScrivora");
}

TEST_F(BulkSheetViewTest, TheCloseButtonHandsNothingOver)
{
    qml.click(item("card-bulk"));
    // With a file in the list the sheet is ready to create, so the empty job list below shows that
    // closing alone starts nothing.
    drop({QUrl::fromLocalFile(media("one.mp3"))});
    qml.click(item("bulk-close"));
    qml.processEvents();
    qml.render();
    EXPECT_EQ(window.mainWindow->bulkSheet(), nullptr);
    EXPECT_TRUE(window.jobList->jobs().isEmpty());
}

// With no model on disk none is chosen, and the language box offers every language with none chosen: it
// says so rather than showing a blank box.
TEST_F(BulkSheetViewTest, TheLanguageBoxWithNothingChosenSaysWhatItIsFor)
{
    cpp->setIsDownloaded(false); // nothing to transcribe with, so nothing is chosen
    qml.click(item("card-bulk"));
    ASSERT_TRUE(item("bulk-sheet"));
    EXPECT_EQ(item("bulk-model-menu")->property("text").toString(), "Select Model");
    // Reads the text of the box's content item, which is what the user sees, and not a value from
    // the view model.
    const auto shown = [&] {
        return item("bulk-language")->property("contentItem").value<QQuickItem*>()->property("text").toString();
    };
    EXPECT_EQ(shown(), "Select Language");
    auto* sheet = qobject_cast<BulkTranscribeCreateSheetVM*>(window.mainWindow->bulkSheet());
    ASSERT_TRUE(sheet);
    // A language can be picked even without a model, and its label then takes the place of the
    // prompt.
    sheet->setLanguageIndex(0);
    EXPECT_EQ(shown(), sheet->languageLabels().first());
}

} // namespace
