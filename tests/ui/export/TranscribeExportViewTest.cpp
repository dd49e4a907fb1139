/*
 * Tests the single-job export sheet's view model without a window: settings go in through the
 * titles the pickers use, and the outcome is read from the exporter, the clipboard and the files
 * written. An export starts with exportToFile, which takes the picked file and the folder the
 * dialog was showing. It writes at once if the name is free; otherwise it leaves a pending
 * question, and nothing is written until that is answered with replace. Each attempt ends in a
 * saved message, an error or, after a cancel, neither.
 */
#include "DiskFiles.h"
#include "QtPrinters.h"
#include "SmallTmpfs.h"
#include "TranscriptFixture.h"

#include "model/TranscribeJob.h"
#include "processing/TranscribeJobExportVM.h"
#include "ui/export/ExportPreviewVM.h"
#include "ui/export/ExportSettingsVM.h"
#include "ui/shell/QmlSetup.h"
#include "ui/export/TranscribeExportViewVM.h"
#include "ui/shell/ReplaceFileQuestion.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>

namespace {

// The folder a save dialog shows when the file is picked there.
QUrl folderOf(const QString& path)
{
    // Works on the text of the path alone, so the folder need not exist; the failed export test
    // relies on this.
    return QUrl::fromLocalFile(QFileInfo(path).path());
}

class TranscribeExportViewTest : public TranscriptFixture {};

TEST_F(TranscribeExportViewTest, EveryPresentationStartsFromTheExportDefaults)
{
    TranscribeJob* job = interviewJob();
    // Every option on the job is set to the opposite of its export default, so a value taken over
    // from the job would show in the checks below.
    job->setShowTimestamps(false);
    job->setShowMilliseconds(true);
    job->setShowSpeakers(true);
    job->setShowFavOnly(true);

    {
        // An earlier sheet for the same job is changed and then closed, to show that its choices
        // do not carry over to the next one.
        TranscribeExportViewVM earlier(job);
        earlier.settings()->setFormatTitle("SRT");
        earlier.settings()->setLanguageModeTitle("Both Languages");
    }
    TranscribeExportViewVM sheet(job);
    const TranscribeJobExportVM& exporter = sheet.exporter();
    EXPECT_EQ(exporter.selectedFormat(), ExportFormat::plainText);
    EXPECT_EQ(exporter.textExportMode(), TextExportMode::full);
    EXPECT_EQ(exporter.languageExportMode(), LanguageExportMode::original);
    EXPECT_TRUE(exporter.showTimestamps());
    EXPECT_FALSE(exporter.showMilliseconds());
    EXPECT_FALSE(exporter.showSpeakers());
    EXPECT_FALSE(exporter.showFavOnly());
    EXPECT_EQ(sheet.settings()->formatTitle(), "Text");
    EXPECT_TRUE(job->showSpeakers()) << "the job's own display options stay as they were";
}

TEST_F(TranscribeExportViewTest, EveryChoiceReachesTheExport)
{
    TranscribeExportViewVM sheet(interviewJob());
    ExportSettingsVM& settings = *sheet.settings();
    const TranscribeJobExportVM& exporter = sheet.exporter();
    // Each setting is moved away from its default, so one that failed to reach the exporter would
    // still hold the default and be noticed.
    settings.setFormatTitle("PDF");
    settings.setTextModeTitle("Segments");
    settings.setLanguageModeTitle("Translated Language");
    settings.setShowTimestamps(false);
    settings.setShowMilliseconds(true);
    settings.setShowSpeakers(true);
    settings.setShowFavOnly(true);
    EXPECT_EQ(exporter.selectedFormat(), ExportFormat::pdf);
    EXPECT_EQ(exporter.textExportMode(), TextExportMode::segmented);
    EXPECT_EQ(exporter.languageExportMode(), LanguageExportMode::translated);
    EXPECT_FALSE(exporter.showTimestamps());
    EXPECT_TRUE(exporter.showMilliseconds());
    EXPECT_TRUE(exporter.showSpeakers());
    EXPECT_TRUE(exporter.showFavOnly());

    // Choosing a subtitle format overrides options that were set by hand: timestamps come back on
    // after being switched off, and speakers go off after being switched on.
    settings.setFormatTitle("VTT");
    EXPECT_TRUE(exporter.showTimestamps());
    EXPECT_TRUE(exporter.showMilliseconds());
    EXPECT_FALSE(exporter.showSpeakers());
}

TEST_F(TranscribeExportViewTest, EachFormatHasItsPreviewAndCopyIsOffForPdf)
{
    // A null view stands for the Text format, which has no view to load and gives an empty URL. A
    // line spacing of 0 means that the property is not passed at all.
    struct Case {
        const char* format;
        const char* view;
        int lineSpacing;
        bool canCopy;
    };
    const Case cases[] = {
        {"Text", nullptr, 0, true},
        {"PDF", "TranscribePDFView", 8, false},
        {"JSON", "TranscribeJSONView", 8, true},
        {"CSV", "TranscribeCSVView", 0, true},
        {"Markdown", "TranscribeMarkdownView", 8, true},
        {"SRT", "TranscribeSRTView", 4, true},
        {"VTT", "TranscribeVTTView", 4, true},
    };
    TranscribeExportViewVM sheet(interviewJob());
    QSignalSpy formatChanges(&sheet, &TranscribeExportViewVM::formatChanged);
    for (const Case& c : cases) {
        sheet.settings()->setFormatTitle(c.format);
        EXPECT_EQ(sheet.previewUrl(), c.view ? QmlSetup::viewUrl(c.view) : QUrl()) << c.format;
        const QVariantMap properties = sheet.previewProperties();
        EXPECT_EQ(properties.value("preview").value<QObject*>(), sheet.preview()) << c.format;
        EXPECT_EQ(properties.value("lineSpacing", 0).toInt(), c.lineSpacing) << c.format;
        // value falls back to 0 for a missing key, so the line above cannot tell a missing spacing
        // from a spacing of 0; this one can.
        EXPECT_EQ(properties.contains("lineSpacing"), c.lineSpacing != 0) << c.format;
        EXPECT_EQ(sheet.canCopy(), c.canCopy) << c.format;
    }
    // There are seven cases but six changes: the sheet already starts on Text, and choosing the
    // current format again is not announced.
    EXPECT_EQ(formatChanges.count(), 6);
}

TEST_F(TranscribeExportViewTest, CopyPutsTheExportTextOfTheFormatOnTheClipboard)
{
    TranscribeExportViewVM sheet(interviewJob());
    // Speakers are on, yet the Text export below has no names in it, because its default mode
    // leaves them out.
    sheet.settings()->setShowSpeakers(true);
    QClipboard& clipboard = *QGuiApplication::clipboard();

    sheet.copyToPasteboard();
    EXPECT_EQ(clipboard.text(), sheet.preview()->plainText()) << "Text copies what its preview shows";
    EXPECT_EQ(clipboard.text(), "Interview\n\nHello there. See you.");

    for (const char* format : {"JSON", "CSV", "Markdown", "SRT", "VTT"}) {
        sheet.settings()->setFormatTitle(format);
        sheet.copyToPasteboard();
        EXPECT_EQ(clipboard.text(), sheet.exporter().exportContent()) << format;
    }
    // VTT was the last format in the loop, so its text is still on the clipboard. The first cue
    // ends at 4.5 seconds, written with a full stop before the milliseconds.
    EXPECT_TRUE(clipboard.text().startsWith("WEBVTT\n\n00:00:00.000 --> 00:00:04.500\n"));

    // A marker text shows that copying does nothing for PDF: neither new content nor an empty
    // clipboard may take its place.
    clipboard.setText("kept");
    sheet.settings()->setFormatTitle("PDF");
    sheet.copyToPasteboard();
    EXPECT_EQ(clipboard.text(), "kept");
}

TEST_F(TranscribeExportViewTest, SaveDialogProposesTheTitleInTheDocumentsFolder)
{
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Documents"));
    TranscribeExportViewVM sheet(makeJob("Q&A: 1/2", {}));
    EXPECT_EQ(sheet.saveTitle(), "Export Transcript");
    EXPECT_EQ(sheet.saveFolder(), QUrl::fromLocalFile(home.path() + "/Documents"));
    // The slash would split the name into a folder and a file, so it becomes an underscore, while
    // the ampersand, colon and space are kept. The job has no segments, as the proposal needs only
    // its title.
    EXPECT_EQ(sheet.proposedFile(), QUrl::fromLocalFile(home.path() + "/Documents/Q&A: 1_2.txt"));
    sheet.settings()->setFormatTitle("Markdown");
    EXPECT_EQ(sheet.proposedFile().fileName(), "Q&A: 1_2.md");
    EXPECT_EQ(sheet.saveSuffix(), "md");
    EXPECT_EQ(sheet.saveNameFilters().size(), 1);
    EXPECT_TRUE(sheet.saveNameFilters().first().endsWith("(*.md)"));
}

TEST_F(TranscribeExportViewTest, AFreeNameIsWrittenAtOnceAndTheSheetSaysWhere)
{
    TranscribeExportViewVM sheet(interviewJob());
    sheet.settings()->setFormatTitle("PDF");
    const QString pdf = tempPath("Interview.pdf");
    sheet.exportToFile(QUrl::fromLocalFile(pdf), folderOf(pdf));
    EXPECT_FALSE(sheet.replaceQuestion()->pending());
    // A PDF file begins with these characters, so the transcript's plain text under a .pdf name
    // would fail here.
    EXPECT_TRUE(fileBytes(pdf).startsWith("%PDF-")) << "the document, not its text";
    EXPECT_EQ(sheet.savedText(), "Saved to " + pdf);
    EXPECT_EQ(sheet.exportError(), QString());
}

// Qt's own dialog hands back the folder it shows with whatever was typed appended: the question names
// the file the typed name means, and Cancel leaves it byte for byte.
TEST_F(TranscribeExportViewTest, AFileAlreadyThereIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString documents = home.path() + "/Documents";
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(QDir().mkpath(home.path() + "/notes"));
    // picked is the path as the dialog returns it, replaced the file it stands for. In the second
    // case "~/notes/rel.srt" was typed while Documents was showing, so the part after that folder
    // is read as a path from the home folder.
    struct Case {
        QString picked;
        QString replaced;
    };
    const Case cases[] = {
        {documents + "/rel.srt", documents + "/rel.srt"},
        {documents + "/~/notes/rel.srt", home.path() + "/notes/rel.srt"},
    };
    const QByteArray old = "an older export that is much longer than the new one ......................................";
    for (const Case& c : cases) {
        writeFile(c.replaced, old);
        TranscribeExportViewVM sheet(interviewJob());
        ReplaceFileQuestion& question = *sheet.replaceQuestion();
        QSignalSpy asked(&question, &ReplaceFileQuestion::changed);
        sheet.settings()->setFormatTitle("SRT");

        // The shown folder is passed as Documents in both cases. Taking it from the picked path
        // would give ".../Documents/~/notes" in the second, and the typed part could no longer be
        // told apart.
        sheet.exportToFile(QUrl::fromLocalFile(c.picked), QUrl::fromLocalFile(documents));
        ASSERT_TRUE(question.pending()) << c.picked.toStdString();
        EXPECT_EQ(asked.count(), 1);
        EXPECT_EQ(question.title(), "Replace “rel.srt”?");
        EXPECT_TRUE(question.detail().contains(c.replaced)) << question.detail().toStdString();
        EXPECT_EQ(fileBytes(c.replaced), old) << "nothing is written before the answer";

        question.cancel();
        EXPECT_FALSE(question.pending());
        // The title is emptied with the answer, so a question that is no longer pending leaves no
        // old file name behind.
        EXPECT_EQ(question.title(), QString());
        EXPECT_EQ(fileBytes(c.replaced), old);
        EXPECT_EQ(sheet.savedText(), QString());
        EXPECT_EQ(sheet.exportError(), QString());

        // Cancel is not remembered: the same export raises the question again, and this time
        // replace writes the file before it returns.
        sheet.exportToFile(QUrl::fromLocalFile(c.picked), QUrl::fromLocalFile(documents));
        question.replace();
        EXPECT_FALSE(question.pending());
        EXPECT_EQ(QString::fromUtf8(fileBytes(c.replaced)), sheet.exporter().exportSRT());
        EXPECT_EQ(sheet.savedText(), "Saved to " + c.replaced);
    }
}

// A link where the export goes is replaced by the file: the question says so and names where the link
// leads, and the file there keeps its bytes.
TEST_F(TranscribeExportViewTest, ALinkIsReplacedAndTheQuestionNamesWhereItLeads)
{
    const QString documents = home.path() + "/Documents";
    const QString elsewhere = home.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QByteArray kept = "the user's own file, elsewhere";
    // What stands at the far end of the link. The wording of the question depends on whether there
    // is anything there to leave alone.
    enum class Target { file, folder, none };
    struct Case {
        const char* name;
        Target target;
        QString tail;
    };
    const Case cases[] = {
        {"a link to a file elsewhere", Target::file, elsewhere + "/notes.srt is left as it is."},
        {"a link to a folder", Target::folder, elsewhere + "/notes.srt is left as it is."},
        {"a dangling link", Target::none, "Nothing is written at " + elsewhere + "/notes.srt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = documents + "/Interview.srt";
        const QString target = elsewhere + "/notes.srt";
        // After the previous case an ordinary file stands where the link was, and a link cannot be
        // made over it. The far folder is emptied too, so that what one case put there does not
        // reach the next.
        QFile::remove(path);
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        if (c.target == Target::file)
            writeFile(target, kept);
        // The folder carries the name notes.srt and holds one sub-folder, so a check of its
        // contents can show that it was left alone.
        if (c.target == Target::folder)
            ASSERT_TRUE(QDir().mkpath(target + "/inside"));
        ASSERT_TRUE(QFile::link(target, path));
        TranscribeExportViewVM sheet(interviewJob());
        ReplaceFileQuestion& question = *sheet.replaceQuestion();
        sheet.settings()->setFormatTitle("SRT");

        sheet.exportToFile(QUrl::fromLocalFile(path), QUrl::fromLocalFile(documents));
        // This covers the dangling link as well. QFileInfo::exists follows links and reports such
        // a path as missing, so existence alone would not be enough to raise the question.
        ASSERT_TRUE(question.pending()) << "nothing is written before the answer";
        EXPECT_EQ(question.title(), "Replace “Interview.srt”?");
        EXPECT_EQ(question.detail(), path + " is a link to " + target
                                         + ". Replacing it puts the file in the link's place; " + c.tail);

        question.replace();
        EXPECT_EQ(sheet.exportError(), QString());
        // The link itself must be gone. If the export had been written through it, the path would
        // still be a link and the bytes would be at its target.
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(QString::fromUtf8(fileBytes(path)), sheet.exporter().exportSRT());
        if (c.target == Target::file)
            EXPECT_EQ(fileBytes(target), kept);
        if (c.target == Target::folder)
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inside"});
        if (c.target == Target::none)
            EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST_F(TranscribeExportViewTest, AFullDiskIsShownWithItsReasonAndLeavesNoFile)
{
    SmallTmpfs disk(tempPath("full"));
    // The small file system cannot be set up everywhere, so the test is skipped with the reason
    // given instead of failing.
    if (disk.problem())
        GTEST_SKIP() << *disk.problem();
    ASSERT_TRUE(disk.fillLeaving(0));
    TranscribeExportViewVM sheet(interviewJob());
    for (const char* format : {"Text", "PDF", "JSON", "CSV", "Markdown", "SRT", "VTT", "DOCX"}) {
        SCOPED_TRACE(format);
        sheet.settings()->setFormatTitle(format);
        // The suffix is read after the format is set, so each format fails on a file name of its
        // own.
        const QString path = disk.path() + "/Interview." + sheet.saveSuffix();
        sheet.exportToFile(QUrl::fromLocalFile(path), QUrl::fromLocalFile(disk.path()));
        EXPECT_EQ(sheet.exportError(), "Could not write " + path + ": No space left on device");
        EXPECT_EQ(sheet.savedText(), QString());
        // A failed write must leave nothing behind, not even an empty or half-written file under
        // the chosen name.
        EXPECT_EQ(disk.entries(), QStringList());
    }
}

TEST_F(TranscribeExportViewTest, AFailedExportIsShownUntilTheNextExportSucceeds)
{
    TranscribeExportViewVM sheet(interviewJob());
    QSignalSpy errors(&sheet, &TranscribeExportViewVM::exportErrorChanged);
    // The folder "gone" does not exist, and the failed export must not create it or the file.
    const QString missing = tempPath("gone/Interview.txt");
    sheet.exportToFile(QUrl::fromLocalFile(missing), folderOf(missing));
    EXPECT_TRUE(sheet.exportError().startsWith("Could not write " + missing)) << sheet.exportError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));

    const QString txt = tempPath("Interview.txt");
    sheet.exportToFile(QUrl::fromLocalFile(txt), folderOf(txt));
    EXPECT_EQ(sheet.exportError(), QString());
    // One change when the error appears and one when the successful export clears it.
    EXPECT_EQ(errors.count(), 2);
}

} // namespace
