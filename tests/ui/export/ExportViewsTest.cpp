/*
 * Drives the single-job and batch export sheets the way a user does: it loads their QML into a
 * test window, clicks controls found by object name, and compares the result with the view models,
 * the clipboard and the files on disk. A click travels through the QML into the settings, from
 * there to the exporter and the preview, and back into the window, so tests render between a click
 * and a check of what is shown. Saving passes through a dialog that the tests accept themselves,
 * then perhaps through a question about replacing a file. Batch runs also depend on a fake clock,
 * which moves only when a test advances it.
 */
#include "FakeScheduler.h"
#include "QmlHarness.h"
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/TranscribeJobExportVM.h"
#include "ui/export/BatchExportViewVM.h"
#include "ui/export/ExportPreviewVM.h"
#include "ui/export/ExportSettingsVM.h"
#include "ui/export/TranscribeExportViewVM.h"
#include "ui/shell/AppTheme.h"

#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QTextLayout>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class ExportViewsTest : public TranscriptFixture {
protected:
    // The views go before their view models, as when a sheet closes: each test makes its harness last.
    static QQuickItem* item(const QmlHarness& harness, const QString& objectName)
    {
        // A helper that returns a value cannot use ASSERT, which returns void from the function. A
        // missing item is therefore recorded as a failure and null is still returned, so a
        // misspelt object name also breaks the caller that dereferences the result.
        auto* found = harness.find<QQuickItem>(objectName);
        EXPECT_TRUE(found) << objectName.toStdString();
        return found;
    }

    // Taking the parameter as QObject* matters: fromValue then stores a plain QObject* whichever
    // view model class is passed in.
    QVariantMap with(QObject* viewModel) const { return {{"viewModel", QVariant::fromValue(viewModel)}}; }

    // One segment, from 0 to 1 second, is enough to give the export some text. The status has to
    // be set because the batch sheet marks a job that is not completed as skipped.
    TranscribeJob* completed(const QString& title)
    {
        TranscribeJob* job = makeJob(title, {{"Hello.", 0, 1}});
        job->setJobStatus(JobStatus::completed);
        return job;
    }

    // The single-job sheet showing VTT, and its save dialog.
    QObject* vttSaveDialog(QmlHarness& qml, TranscribeExportViewVM& sheet) const
    {
        // Callers assert on the returned dialog, because a failed load here is only recorded and
        // the steps after it still run.
        EXPECT_TRUE(qml.load("TranscribeExportView", with(&sheet)));
        qml.render();
        qml.click(item(qml, "format-VTT"));
        return qml.findObject("export-save-dialog");
    }

    // Every text the window draws.
    static QStringList drawnTexts(const QmlHarness& harness)
    {
        // Walks the visual tree breadth first, through childItems rather than QObject children, so
        // items that a view creates for its rows are reached too. isVisible is already false for
        // an item inside a hidden parent, so a hidden subtree adds no text even though it is
        // walked.
        QStringList texts;
        QList<QQuickItem*> pending{harness.window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* shown = pending.takeFirst();
            if (shown->isVisible() && shown->property("text").isValid())
                texts.append(shown->property("text").toString());
            pending.append(shown->childItems());
        }
        return texts;
    }

    // Batch view models take this clock. Their export work waits on it until a test calls advance,
    // which lets a test look at the sheet while a run is still under way.
    FakeScheduler clock;
};

// Broken bindings and missing properties in QML show up as warnings rather than failed loads, so
// the warnings are checked after rendering as well as the result of load.
TEST_F(ExportViewsTest, EveryViewLoadsWithoutWarnings)
{
    TranscribeExportViewVM sheet(interviewJob());
    {
        // The block ends this harness before the preview views are loaded on their own, while the
        // sheet outside it lives on to lend them its preview.
        QmlHarness harness;
        ASSERT_TRUE(harness.load("TranscribeExportView", with(&sheet)));
        for (const QString& format : sheet.settings()->formats()) {
            for (const char* textMode : {"Segments", "Text"}) {
                // Title setters are used here rather than clicks, so every format is paired with
                // both text modes in one window. Warnings are checked after each pairing, and the
                // message names the format that was showing.
                sheet.settings()->setFormatTitle(format);
                sheet.settings()->setTextModeTitle(textMode);
                sheet.settings()->setLanguageModeTitle("Both Languages");
                harness.render();
                EXPECT_TRUE(harness.warnings().isEmpty()) << format.toStdString() << ": "
                                                          << harness.warnings().join('\n').toStdString();
            }
        }
    }
    // Each format view is also loaded alone, with only a preview and no sheet around it, so it
    // must not lean on anything the sheet would provide. EXPECT rather than ASSERT lets the
    // remaining views be tried after one fails.
    for (const char* view : {"TranscribeCSVView", "TranscribeJSONView", "TranscribeMarkdownView", "TranscribeSRTView",
             "TranscribeVTTView", "TranscribePDFView"}) {
        QmlHarness harness;
        EXPECT_TRUE(harness.load(view, {{"preview", QVariant::fromValue<QObject*>(sheet.preview())}}, QSize(600, 400)))
            << view;
        harness.render();
        EXPECT_TRUE(harness.warnings().isEmpty()) << view << ": " << harness.warnings().join('\n').toStdString();
    }
    // One completed job and one that is not give the list both kinds of row, with and without the
    // skip mark.
    BatchExportViewVM batch({completed("Done"), makeJob("Waiting", {})}, clock);
    QmlHarness harness;
    EXPECT_TRUE(harness.load("BatchExportView", with(&batch)));
    harness.render();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST_F(ExportViewsTest, SheetControlsFollowTheChosenFormat)
{
    TranscribeExportViewVM sheet(interviewJob());
    QmlHarness qml;
    ASSERT_TRUE(qml.load("TranscribeExportView", with(&sheet)));
    qml.render();
    EXPECT_EQ(qml.window()->size(), QSize(1000, 800));
    EXPECT_TRUE(item(qml, "export-preview-text")->isVisible());
    // The title, a blank line, then both segments run together with a space: the Text format in
    // its default mode.
    EXPECT_EQ(item(qml, "export-preview-text")->property("text").toString(), "Interview\n\nHello there. See you.");
    EXPECT_TRUE(item(qml, "text-mode-picker")->isVisible());

    qml.click(item(qml, "format-SRT"));
    qml.render();
    EXPECT_EQ(sheet.settings()->formatTitle(), "SRT");
    // The preview area holds its current view in its item property, so the object name of that
    // item tells which format's view has been loaded.
    EXPECT_EQ(item(qml, "export-preview")->property("item").value<QObject*>()->objectName(), "srt-preview");
    EXPECT_FALSE(item(qml, "export-preview-text")->isVisible());
    EXPECT_FALSE(item(qml, "text-mode-picker")->isVisible());
    // SRT fixes these two options, so they stay in sight but cannot be changed. The text mode
    // picker has no meaning for subtitles and is hidden instead.
    for (const char* locked : {"option-timestamps", "option-milliseconds"}) {
        EXPECT_FALSE(item(qml, locked)->isEnabled()) << locked;
        EXPECT_TRUE(item(qml, locked)->isVisible()) << locked;
    }
    EXPECT_FALSE(item(qml, "speaker-styles")->isVisible());
    qml.click(item(qml, "option-speakers-switch"));
    qml.render();
    // An ASSERT, because the next click needs the style choices to be on screen. They appear only
    // once speakers are switched on.
    ASSERT_TRUE(item(qml, "speaker-styles")->isVisible());
    qml.click(item(qml, "speaker-style-[Name] Text"));
    qml.render();
    EXPECT_EQ(sheet.exporter().srtSpeakerStyle(), SubtitleSpeakerStyle::brackets);
    // The newline on both sides shows that the name and the words share one line of the cue, with
    // nothing before or after them.
    EXPECT_TRUE(sheet.exporter().exportContent().contains("\n[Anna] Hello there.\n")) << sheet.exporter().exportContent().toStdString();
    // Turns speakers off again, so the checks for the formats that follow start without them.
    qml.click(item(qml, "option-speakers-switch"));
    EXPECT_TRUE(item(qml, "option-favorites")->isEnabled());
    // Milliseconds are off by default and nobody clicked this switch; choosing SRT turned it on,
    // and the locked switch shows that.
    EXPECT_TRUE(item(qml, "option-milliseconds-switch")->property("checked").toBool());

    qml.click(item(qml, "format-PDF"));
    qml.render();
    EXPECT_FALSE(item(qml, "export-copy")->isEnabled());
    EXPECT_TRUE(item(qml, "text-mode-picker")->isVisible());
    EXPECT_TRUE(item(qml, "option-speakers")->isEnabled());
    EXPECT_EQ(item(qml, "export-preview")->property("item").value<QObject*>()->objectName(), "pdf-preview");

    qml.click(item(qml, "format-DOCX"));
    qml.render();
    EXPECT_FALSE(item(qml, "export-copy")->isEnabled()) << "a Word document is no text to copy";
    EXPECT_TRUE(item(qml, "text-mode-picker")->isVisible());
    // DOCX has no view of its own and borrows the PDF one, so the suffix checked next is what
    // tells the two formats apart.
    EXPECT_EQ(item(qml, "export-preview")->property("item").value<QObject*>()->objectName(), "pdf-preview");
    EXPECT_EQ(sheet.saveSuffix(), "docx");

    qml.click(item(qml, "text-mode-Segments"));
    qml.click(item(qml, "language-Translated Language"));
    EXPECT_EQ(sheet.settings()->textModeTitle(), "Segments");
    EXPECT_EQ(sheet.settings()->languageModeTitle(), "Translated Language");
}

// Each sheet's list shows a scroll bar while it is longer than its area, and none while nothing scrolls.
TEST_F(ExportViewsTest, ScrollBarsShowOnlyWhenThereIsMoreToScrollTo)
{
    // Eighty one-second segments, the first running from 0 to 1 and the last from 79 to 80, make a
    // list far taller than the window used below.
    std::vector<TestSegment> many;
    for (int i = 0; i < 80; ++i)
        many.push_back({QString("Line %1.").arg(i), float(i), float(i + 1)});
    QList<TranscribeJob*> manyJobs;
    for (int i = 0; i < 30; ++i)
        manyJobs.append(completed(QString("Job %1").arg(i)));

    TranscribeExportViewVM shortSheet(interviewJob());
    TranscribeExportViewVM longSheet(makeJob("Long", many));
    // As SRT, every segment becomes a cue with its own number, time and text lines. The default
    // Text mode would run the segments together into one much shorter paragraph.
    longSheet.settings()->setFormatTitle("SRT");
    BatchExportViewVM fewBatch({completed("Done")}, clock);
    BatchExportViewVM manyBatch(manyJobs, clock);
    const struct {
        const char* view;
        QObject* viewModel;
        const char* bar;
        bool shown;
    } cases[] = {
        {"TranscribeExportView", &shortSheet, "export-preview-scroll-bar", false},
        {"TranscribeExportView", &longSheet, "export-preview-scroll-bar", true},
        {"BatchExportView", &fewBatch, "batch-jobs-scroll-bar", false},
        {"BatchExportView", &manyBatch, "batch-jobs-scroll-bar", true},
    };
    for (const auto& c : cases) {
        QmlHarness qml;
        // All four cases use the same window size, so only the amount of content decides whether
        // the bar shows.
        ASSERT_TRUE(qml.load(c.view, with(c.viewModel), QSize(1200, 770)));
        qml.render();
        EXPECT_EQ(item(qml, c.bar)->isVisible(), c.shown) << c.view << (c.shown ? " long" : " short");
    }
}

TEST_F(ExportViewsTest, SwitchesEditTheOptionsAndThePreviewFollows)
{
    TranscribeExportViewVM sheet(interviewJob());
    // Speaker names appear only in the Segments mode; the default mode leaves them out even when
    // the option is on, and the preview would then not show the first switch working.
    sheet.settings()->setTextModeTitle("Segments");
    QmlHarness qml;
    ASSERT_TRUE(qml.load("TranscribeExportView", with(&sheet)));
    qml.render();
    // Speakers start off and timestamps start on, so one click on each switch turns the first on
    // and the second off.
    qml.click(item(qml, "option-speakers-switch"));
    qml.click(item(qml, "option-timestamps-switch"));
    EXPECT_TRUE(sheet.settings()->showSpeakers());
    EXPECT_FALSE(sheet.settings()->showTimestamps());
    // Each speaker's line ends in a colon and a space before the line break, so trimming the
    // output would fail this comparison.
    EXPECT_EQ(item(qml, "export-preview-text")->property("text").toString(),
              "Interview\n\nAnna: \nHello there.\n\nSpeaker 1: \nSee you.");
}

TEST_F(ExportViewsTest, CopyAndCloseButtons)
{
    TranscribeExportViewVM sheet(interviewJob());
    QmlHarness qml;
    ASSERT_TRUE(qml.load("TranscribeExportView", with(&sheet)));
    qml.render();
    qml.click(item(qml, "format-JSON"));
    qml.click(item(qml, "export-copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet.preview()->jsonText());

    // The signal is given by name because the root is known here only as a QObject. The spy counts
    // from its creation, so it has to exist before the click.
    QSignalSpy closes(qml.root(), SIGNAL(dismissRequested()));
    qml.click(item(qml, "export-close"));
    EXPECT_EQ(closes.count(), 1);
}

// At the largest text size a desktop sets, both sheets as the default window leaves them show their
// buttons whole: the choices above them scroll, the buttons never go with them past the sheet's edge.
TEST_F(ExportViewsTest, TheButtonsShowWholeAtTheLargestTextSize)
{
    // The theme is one shared instance, so a scale left at 1.5 would change the layout in later
    // tests. Resetting it in a destructor also covers the early return of a failed ASSERT.
    struct DesignedSize {
        ~DesignedSize() { AppTheme::instance().setTextScale(1.0); }
    } restore;
    AppTheme::instance().setTextScale(1.5);
    TranscribeExportViewVM sheet(interviewJob());
    BatchExportViewVM batch({completed("Done")}, clock);
    const struct {
        const char* view;
        QObject* viewModel;
        QStringList buttons;
    } cases[] = {
        {"TranscribeExportView", &sheet, {"export-copy", "export-save"}},
        {"BatchExportView", &batch, {"batch-export-all"}},
    };
    for (const auto& c : cases) {
        QmlHarness qml;
        ASSERT_TRUE(qml.load(c.view, with(c.viewModel), QSize(1000, 730)));
        qml.render();
        for (const QString& name : c.buttons) {
            QQuickItem* button = item(qml, name);
            ASSERT_TRUE(button);
            // The button's own rectangle in window coordinates, before anything cuts it. What
            // remains visible is worked out from this and compared with it at the end.
            const QRectF whole = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            QRectF seen = whole.intersected(QRectF(QPointF(0, 0), QSizeF(qml.window()->size())));
            // An ancestor hides part of the button only if it clips, so the others are passed
            // over. For example, a button 40 px high whose last 15 px fall below a clipping scroll
            // area keeps a seen height of 25 and fails the comparison.
            for (QQuickItem* around = button->parentItem(); around; around = around->parentItem())
                if (around->clip())
                    seen = seen.intersected(around->mapRectToScene(QRectF(0, 0, around->width(), around->height())));
            EXPECT_EQ(seen.size(), whole.size()) << c.view << " " << name.toStdString() << ": " << seen.height() << " of "
                                                 << whole.height() << " px of its height seen";
        }
    }
}

// The proposed file is built from the job title, the documents folder and the format's suffix.
// Accepting the dialog unchanged must write exactly that file.
TEST_F(ExportViewsTest, ExportAsksWhereAndWritesThere)
{
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Documents"));
    TranscribeExportViewVM sheet(interviewJob());
    QmlHarness qml;
    QObject* dialog = vttSaveDialog(qml, sheet);
    ASSERT_TRUE(dialog);

    qml.click(item(qml, "export-save"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), "Export Transcript");
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(home.path() + "/Documents/Interview.vtt"));

    // The dialog is held as a plain QObject, so accept is called by name. Events are processed
    // afterwards so that the export has run before the file is opened.
    QMetaObject::invokeMethod(dialog, "accept");
    qml.processEvents();
    QFile written(home.path() + "/Documents/Interview.vtt");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), sheet.exporter().exportVTT());
}

// "Translated Language" writes only a translation made for the job's target language; an older one, made
// for another language, is not exported as it, and the sheet says there is none.
TEST_F(ExportViewsTest, TranslatedLanguageWritesOnlyATranslationForTheTarget)
{
    // The target language is German in both cases; made is the language the stored translation is
    // in. An empty error stands for an export that goes through, an empty written for one that
    // must leave no file.
    struct Case {
        const char* made;
        QString written;
        QString error;
    };
    const Case cases[] = {
        {"de", "1\n00:00:00,000 --> 00:00:01,000\nHallo.", {}},
        {"es", {},
         "No German translation to export: the one this job holds is Spanish. Translate into German, or export the "
         "original language."},
    };
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Documents"));
    for (const Case& c : cases) {
        // Both jobs carry the same translated text, so the recorded language is the only thing
        // that can decide between writing and refusing. The titles differ so that the second case
        // does not meet the first one's file and raise the replace question.
        TranscribeJob* job = makeJob(QString("Call %1").arg(c.made), {{"Hello.", 0, 1, {}, QString("Hallo.")}});
        job->setJobStatus(JobStatus::completed);
        job->setTranslateLanguge(QString("de"));
        job->setTranslatedLanguage(QString(c.made));
        TranscribeExportViewVM sheet(job);
        QmlHarness qml;
        ASSERT_TRUE(qml.load("TranscribeExportView", with(&sheet)));
        qml.render();
        qml.click(item(qml, "format-SRT"));
        qml.click(item(qml, "language-Translated Language"));
        qml.render();
        EXPECT_EQ(item(qml, "export-error")->property("text").toString(), c.error) << "said before saving";
        // For SRT the plain text item is hidden and the view draws its own items, so the whole
        // window is searched for the translation.
        EXPECT_EQ(drawnTexts(qml).contains("Hallo."), c.error.isEmpty()) << "the preview shows what would be written";
        // The clipboard is shared by the whole process. Without clearing it, the text copied for
        // the German case would still be there when the Spanish case checks that nothing was
        // copied.
        QGuiApplication::clipboard()->clear();
        qml.click(item(qml, "export-copy"));
        EXPECT_EQ(QGuiApplication::clipboard()->text().isEmpty(), !c.error.isEmpty()) << c.made;
        QObject* dialog = qml.findObject("export-save-dialog");
        // Saving is tried even when the sheet already shows an error, to prove that the refusal
        // holds on this path too and no file appears.
        qml.click(item(qml, "export-save"));
        QMetaObject::invokeMethod(dialog, "accept");
        qml.processEvents();
        qml.render();

        QFile written(QString("%1/Documents/Call %2.srt").arg(home.path(), c.made));
        EXPECT_EQ(written.exists(), !c.written.isEmpty()) << c.made;
        // When no file is expected the open fails and the comparison is skipped; the exists check
        // above covers that case.
        if (written.open(QIODevice::ReadOnly))
            EXPECT_EQ(written.readAll().toStdString(), c.written.toStdString()) << c.made;
        EXPECT_EQ(item(qml, "export-error")->property("text").toString(), c.error) << c.made;
        EXPECT_EQ(item(qml, "export-error")->isVisible(), !c.error.isEmpty()) << c.made;
    }
}

// The sheet asks before an export replaces a file, names it, and says where the export went.
TEST_F(ExportViewsTest, ReplacingAFileAsksInTheSheetFirstAndTheSheetSaysWhereItWent)
{
    const QString path = home.path() + "/Documents/Interview.vtt";
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Documents"));
    // Reads the file afresh on each call, so it can be compared before and after every answer. A
    // file that cannot be opened gives an empty array, which does not match the text written
    // below.
    const auto bytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        // The block closes the file, so its bytes are on disk before the sheet looks at that path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
    }
    TranscribeExportViewVM sheet(interviewJob());
    QmlHarness qml;
    QObject* dialog = vttSaveDialog(qml, sheet);
    ASSERT_TRUE(dialog);
    QObject* question = qml.findObject("export-replace-dialog");
    ASSERT_TRUE(question);
    // Runs the whole way from the save button to the accepted dialog. It is called twice, because
    // the question has two answers and a cancelled export has to be started again from the button.
    const auto exportThere = [&] {
        qml.click(item(qml, "export-save"));
        QMetaObject::invokeMethod(dialog, "accept");
        qml.processEvents();
        qml.render();
    };

    exportThere();
    EXPECT_TRUE(question->property("visible").toBool());
    EXPECT_EQ(question->property("title").toString(), "Replace “Interview.vtt”?");
    EXPECT_TRUE(item(qml, "export-replace-detail")->property("text").toString().contains(path));
    EXPECT_EQ(bytes(), "keep me");

    qml.click(item(qml, "export-replace-cancel"));
    qml.render();
    EXPECT_FALSE(question->property("visible").toBool());
    EXPECT_EQ(bytes(), "keep me");
    // Cancelling is not a save, so the sheet must not claim that anything was saved.
    EXPECT_FALSE(item(qml, "export-saved")->isVisible());

    exportThere();
    qml.click(item(qml, "export-replace-confirm"));
    qml.render();
    EXPECT_FALSE(question->property("visible").toBool());
    EXPECT_EQ(QString::fromUtf8(bytes()), sheet.exporter().exportVTT());
    EXPECT_TRUE(item(qml, "export-saved")->isVisible());
    EXPECT_EQ(item(qml, "export-saved")->property("text").toString(), "Saved to " + path);
}

// What is typed in Qt's own save dialog's name field means what it means in a desktop file dialog.
TEST_F(ExportViewsTest, ATypedFileNameMeansWhatADesktopFileDialogMeans)
{
    const QString documents = home.path() + "/Documents";
    // These folders must exist beforehand, since the export is expected to write into them. Making
    // sub creates the documents folder as well.
    for (const QString& folder : {documents + "/sub", home.path() + "/elsewhere", home.path() + "/notes"})
        ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString typed;
        QString written;
    };
    // An absolute path, a home path, and names relative to the folder the dialog shows. That
    // folder is Documents, so "../elsewhere/up.vtt" climbs to the home folder and lands in its
    // elsewhere folder. The five targets all differ, so no case stops at the replace question.
    const Case cases[] = {
        {home.path() + "/elsewhere/weather.vtt", home.path() + "/elsewhere/weather.vtt"},
        {"~/notes/weather.vtt", home.path() + "/notes/weather.vtt"},
        {"sub/weather.vtt", documents + "/sub/weather.vtt"},
        {"../elsewhere/up.vtt", home.path() + "/elsewhere/up.vtt"},
        {"plain.vtt", documents + "/plain.vtt"},
    };
    TranscribeExportViewVM sheet(interviewJob());
    QmlHarness qml;
    QObject* dialog = vttSaveDialog(qml, sheet);
    ASSERT_TRUE(dialog);
    for (const Case& c : cases) {
        qml.click(item(qml, "export-save"));
        qml.processEvents();
        // This field belongs to Qt's own dialog, not to the sheet, and is looked up only after the
        // dialog has been opened.
        auto* nameField = qml.window()->findChild<QQuickItem*>("fileNameTextField");
        ASSERT_TRUE(nameField) << "Qt's own dialog is shown";
        nameField->forceActiveFocus();
        // Selects the proposed name, so that typing replaces it instead of adding to it.
        QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
        // Each character is sent as a key press. toLatin1 gives 0 for a character outside Latin-1,
        // so the typed names, including the home path in the first case, must stay within it.
        for (const QChar typed : c.typed)
            QTest::keyClick(qml.window(), typed.toLatin1());
        QTest::keyClick(qml.window(), Qt::Key_Return);
        qml.processEvents();
        // Return may already have accepted the dialog. Accepting only while it is still open
        // avoids exporting twice, which would raise the replace question.
        if (dialog->property("visible").toBool())
            QMetaObject::invokeMethod(dialog, "accept");
        qml.processEvents();
        QFile written(c.written);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly)) << c.typed.toStdString() << ": " << sheet.exportError().toStdString();
        EXPECT_EQ(QString::fromUtf8(written.readAll()), sheet.exporter().exportVTT()) << c.typed.toStdString();
        EXPECT_EQ(sheet.exportError(), QString()) << c.typed.toStdString();
    }
}

TEST_F(ExportViewsTest, BatchSheetMarksSkippedJobsAndClosesAfterItsRun)
{
    // This job has a segment so that it has text to write once its status changes below.
    TranscribeJob* waiting = makeJob("Waiting", {{"Soon.", 0, 1}});
    BatchExportViewVM batch({completed("Done"), waiting}, clock);
    QmlHarness qml;
    ASSERT_TRUE(qml.load("BatchExportView", with(&batch)));
    qml.render();
    EXPECT_FALSE(item(qml, "batch-skip-0")->isVisible());
    EXPECT_TRUE(item(qml, "batch-skip-1")->isVisible());
    // The status changes while the sheet is open, so the skip mark has to follow the job and not a
    // state read when the sheet was loaded.
    waiting->setJobStatus(JobStatus::completed);
    qml.render();
    EXPECT_FALSE(item(qml, "batch-skip-1")->isVisible());

    QObject* dialog = qml.findObject("batch-folder-dialog");
    ASSERT_TRUE(dialog);
    qml.click(item(qml, "batch-export-all"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), "Choose a folder to save the transcripts");

    // The folder shown is the one chosen, though it has no sub-folders to select.
    QSignalSpy closes(qml.root(), SIGNAL(dismissRequested()));
    const QString folder = tempPath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    // Listing the folder can take several rounds of events, so the window is rendered until the
    // empty notice shows. The wait gives up after its default timeout, and the ASSERT then ends
    // the test.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return item(qml, "folder-picker-empty")->isVisible();
    }));
    qml.click(item(qml, "folder-picker-accept"));
    qml.render();
    // Accepting only schedules the run. Until the clock advances the sheet shows that it is
    // exporting and asks nobody to close it.
    EXPECT_TRUE(item(qml, "batch-exporting")->isVisible());
    EXPECT_EQ(closes.count(), 0);
    // Advancing by zero runs the work that is already due.
    clock.advance(0ms);
    qml.render();
    EXPECT_FALSE(item(qml, "batch-exporting")->isVisible());
    EXPECT_EQ(closes.count(), 1);
    // Waiting was completed before the run, so both jobs are written, each named after its title
    // and in the Text format.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"Done.txt", "Waiting.txt"}));
}

TEST_F(ExportViewsTest, BatchSheetShowsFailuresInsteadOfClosing)
{
    BatchExportViewVM batch({completed("Done")}, clock);
    QmlHarness qml;
    ASSERT_TRUE(qml.load("BatchExportView", with(&batch)));
    QSignalSpy closes(qml.root(), SIGNAL(dismissRequested()));
    // The folder is never created, so the write has to fail. Calling exportAll directly skips the
    // folder dialog, which has no part in this test.
    batch.exportAll(QUrl::fromLocalFile(tempPath("gone")));
    clock.advance(0ms);
    qml.render();
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(item(qml, "export-error")->isVisible());
    // Only the start is compared, because the reason after it comes from the failed write.
    EXPECT_TRUE(item(qml, "export-error")->property("text").toString().startsWith("Failed to export job Done: "));
}

// The question's lines break between words: a word cut in two ("wha / t it holds") reads as two.
TEST_F(ExportViewsTest, TheReplaceQuestionBreaksItsLinesBetweenWords)
{
    const QString path = home.path() + "/Documents/Interview.vtt";
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Documents"));
    {
        // Opening for writing is enough to create an empty file, and its presence is what raises
        // the question.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    TranscribeExportViewVM sheet(interviewJob());
    QmlHarness qml;
    QObject* dialog = vttSaveDialog(qml, sheet);
    ASSERT_TRUE(dialog);
    qml.click(item(qml, "export-save"));
    QMetaObject::invokeMethod(dialog, "accept");
    qml.processEvents();
    qml.render();
    QQuickItem* detail = item(qml, "export-replace-detail");
    ASSERT_TRUE(detail->isVisible());
    // Laid out as the label lays it out: its text, font, width and wrap mode (Text's modes are QTextOption's).
    const QString text = detail->property("text").toString();
    QTextLayout layout(text, detail->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapMode(detail->property("wrapMode").toInt()));
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> starts;
    // Each line needs its width before the next one is created, because the next line starts where
    // the previous one stopped fitting. createLine returns an invalid line once the text is used
    // up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(detail->width());
        starts.append(line.textStart());
    }
    layout.endLayout();
    ASSERT_GT(starts.size(), 1) << "the detail fits one line, so nothing here tests its breaks";
    // The first line starts at 0 and has nothing before it, so it is left out. A later line must
    // follow a space, or a slash where a long path is broken; in "wha / t it holds" the character
    // before the break is "a", which fails.
    for (const int start : starts.mid(1))
        EXPECT_TRUE(text.at(start - 1).isSpace() || text.at(start - 1) == '/')
            << "a line starts inside a word: " << text.mid(start - 5, 10).toStdString();
}

} // namespace
