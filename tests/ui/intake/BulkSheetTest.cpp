/*
 * Drives the bulk sheet's view model through the main window and checks the state it shows and the
 * jobs it creates. The fixture loads the settings and replaces the catalogue rows; each test then
 * arranges models, defaults and files, opens the sheet, edits it as the panels, drops and menus
 * would, and reads the result from the sheet or the job list. Model rows and defaults have to be
 * in place before the sheet opens wherever a test relies on its starting choice. The table-driven
 * tests open a new sheet for each case, while the others carry one sheet through a chain of steps.
 */
#include "FakeScheduler.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"
#include "TextPrinters.h"

#include "engines/runners/AppleModelVM.h"
#include "model/TranscribeJob.h"
#include "model/Vocabulary.h"
#include "pipeline/TranscribeJobListVM.h"
#include "ui/intake/BulkTranscribeCreateSheetVM.h"
#include "ui/settings/VocabularyNote.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/MainWindowVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The bulk sheet as the main window opens it, over a real store, real catalogues and real folders.
class BulkSheetTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The window fixture is handed the
    // other two and the clock inside the onboarding fixture, so it has to come last.
    OnboardingFixture onboarding;
    GlobalContextVM globalContext;
    MainWindowFixture window{onboarding, globalContext, onboarding.clock};

    // One whisper.cpp row, not on disk.
    SottovoxModel* cpp = nullptr;

    void SetUp() override
    {
        onboarding.settings->load();
        // The catalogue's own first load is queued; it runs before the test's rows go in.
        QCoreApplication::processEvents();
        cpp = onboarding.row("ggml-tiny", ModelType::whisperCpp);
        onboarding.whisperCpp->setModels({cpp});
    }

    // Opens the sheet by the name the main window knows it by and hands back its view model. The
    // main window holds the sheet, so the reference is for use until the sheet is closed or a
    // batch is created; after that, call this again.
    BulkTranscribeCreateSheetVM& open()
    {
        window.mainWindow->showSheet("bulk");
        auto* sheet = qobject_cast<BulkTranscribeCreateSheetVM*>(window.mainWindow->bulkSheet());
        EXPECT_TRUE(sheet);
        return *sheet;
    }
    // Makes an empty file under the temporary home and returns its full path. Empty is enough,
    // because the scan goes by extension and not by content.
    QString media(const QString& relative)
    {
        const QString path = onboarding.home.path() + "/" + relative;
        // Opening a QFile for writing does not create missing folders, so the parents are made
        // first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }
    // The tests count on the newest job standing first in this list.
    QList<TranscribeJob*> jobs() const { return window.jobList->jobs(); }
};

// The default model wins where it is on disk (Parakeet first); else the first downloaded Whisper row,
// then Parakeet, then whisper.cpp. The default language is kept only where the model offers it.
TEST_F(BulkSheetTest, TheInitialModelAndLanguage)
{
    struct Case {
        const char* defaultModel;
        const char* defaultLanguage;
        QStringList downloaded;
        const char* model;
        const char* language;
    };
    // No row has the id "large_v3", so the last four cases exercise the fallback order. With
    // Marlowave_v2 and tiny on disk, tiny wins; with tiny gone, Marlowave_v2 beats cpp-small.
    // Marlowave_v2 does not offer "de", so its language becomes "en". With nothing on disk there
    // is neither a model nor a language.
    const Case cases[] = {
        {"Marlowave_v2", "auto", {"Marlowave_v2", "tiny", "base"}, "MARLOWAVE_V2", "en"},
        {"base", "de", {"Marlowave_v2", "tiny", "base", "cpp-small"}, "BASE", "de"},
        {"large_v3", "de", {"Marlowave_v2", "tiny"}, "TINY", "de"},
        {"large_v3", "de", {"Marlowave_v2", "cpp-small"}, "MARLOWAVE_V2", "en"},
        {"large_v3", "fr", {"cpp-small"}, "cpp-small", "fr"},
        {"large_v3", "auto", {}, "", ""},
    };
    for (const Case& c : cases) {
        // The rows are made anew for each case, so no downloaded state carries over from the case
        // before.
        auto* marlowave = onboarding.row("Marlowave_v2", ModelType::marlowave);
        auto* tiny = onboarding.row("tiny", ModelType::whisper);
        auto* base = onboarding.row("base", ModelType::whisper);
        onboarding.marlowave->setModels({marlowave});
        onboarding.sottovox->setModels({tiny, base});
        for (SottovoxModel* row : {marlowave, tiny, base})
            row->setIsDownloaded(c.downloaded.contains(row->id()));
        auto* cppSmall = onboarding.row("cpp-small", ModelType::whisperCpp, false, c.downloaded.contains("cpp-small"));
        // The fixture's own names come out in upper case, as "ggml-tiny" becomes "GGML-TINY". This
        // one is set by hand, which is why the table expects it in lower case.
        cppSmall->setName("cpp-small");
        onboarding.whisperCpp->setModels({cppSmall});
        onboarding.settings->setDefaultModelID(c.defaultModel);
        onboarding.settings->setDefaultLangugageId(QString(c.defaultLanguage));

        BulkTranscribeCreateSheetVM& sheet = open();
        // No selection is read as an empty string, which equals the "" in the last case.
        EXPECT_EQ(sheet.selectedModel() ? sheet.selectedModel()->name() : QString(), c.model) << c.defaultModel;
        EXPECT_EQ(sheet.selectedLanguage() ? sheet.selectedLanguage()->id : QString(), c.language) << c.defaultModel;
        // The first character of "" is zero, so a case without a model expects the placeholder
        // label instead of a name.
        EXPECT_EQ(sheet.modelLabel(), *c.model ? QString(c.model) : "Select Model");
        // The initial choice is made for a newly opened sheet, so the next case needs this one
        // closed.
        window.mainWindow->closeBulkSheet();
    }
}

// The button and its reason are two views of one rule: creating is allowed exactly when the reason
// is empty. Each case edits a new sheet with the whisper.cpp row on disk, so model and language
// are settled and the edit alone decides the outcome.
TEST_F(BulkSheetTest, TheCreateButtonRule)
{
    const QString folder = onboarding.home.path() + "/Lectures";
    media("Lectures/one.mp3");
    const QString empty = onboarding.home.path() + "/Empty";
    QDir().mkpath(empty);
    cpp->setIsDownloaded(true);

    struct Case {
        const char* name;
        std::function<void(BulkTranscribeCreateSheetVM&)> edit;
        const char* reason;
    };
    const char* const noSource = "Add media files, or choose a folder that holds some, to transcribe.";
    // Format 0 is on in a new sheet, which is why switching it off alone leaves no format and why
    // format 6 then has to be added. Exporting beside the source is on as well, so an export
    // folder is asked for once that is switched off. The export folder itself may be empty.
    const Case cases[] = {
        {"new sheet", [](auto&) {}, noSource},
        {"folder with media", [&](auto& s) { s.handleSourceImport({url(folder)}); }, ""},
        {"every format off", [&](auto& s) { s.handleSourceImport({url(folder)}); s.setExportFormat(0, false); },
         "Choose at least one export format."},
        {"another format instead", [&](auto& s) {
             s.handleSourceImport({url(folder)}); s.setExportFormat(0, false); s.setExportFormat(6, true); }, ""},
        {"no export folder", [&](auto& s) { s.handleSourceImport({url(folder)}); s.setExportToSourceLocation(false); },
         "Choose a folder for the exports."},
        {"an export folder", [&](auto& s) {
             s.handleSourceImport({url(folder)}); s.setExportToSourceLocation(false);
             s.handleExportLocationImport({url(empty)}); }, ""},
        {"folder without media", [&](auto& s) { s.handleSourceImport({url(empty)}); }, noSource},
        {"watched folder without media", [&](auto& s) {
             // Watching lifts the need for media: the same empty folder is blocked in the case
             // above and accepted here.
             s.handleSourceImport({url(empty)}); s.setAutoDetectNewFiles(true); }, ""},
        {"watched empty folder in files mode", [&](auto& s) {
             // Files mode goes by the list of files, which is empty here, so having switched on
             // watching in folder mode does not help.
             s.handleSourceImport({url(empty)}); s.setAutoDetectNewFiles(true); s.setSourceType("Files"); }, noSource},
    };
    for (const Case& c : cases) {
        cpp->setIsDownloaded(true);
        BulkTranscribeCreateSheetVM& sheet = open();
        c.edit(sheet);
        // A zero first character means an empty reason, and so an enabled button.
        EXPECT_EQ(sheet.canCreateBulkTranscription(), *c.reason == 0) << c.name;
        EXPECT_EQ(sheet.createBlockedReason().toStdString(), c.reason) << c.name;
        window.mainWindow->closeBulkSheet();
    }
    // The last part takes the one model off the disk. Its folder holds media and the default
    // format is on, so what is lacking is the model and the language that depends on it.
    cpp->setIsDownloaded(false);
    BulkTranscribeCreateSheetVM& sheet = open();
    sheet.handleSourceImport({url(folder)});
    EXPECT_FALSE(sheet.canCreateBulkTranscription()) << "nothing on disk: no model, no language";
    // With both model and language missing, it is the model that the reason asks for.
    EXPECT_EQ(sheet.createBlockedReason(), "Choose a model to transcribe with.");
    EXPECT_EQ(sheet.modelLabel(), "Select Model");
    EXPECT_EQ(sheet.languageLabels().size(), 98) << "without a model the whole table is offered";
}

// What a confirmation becomes: the batch's and the file jobs' fields, by mode, location and formats.
TEST_F(BulkSheetTest, TheBulkJobsFields)
{
    const QString folder = onboarding.home.path() + "/Talks";
    // The folder holds one file at its top and one in a subfolder, so a scan must go down to find
    // both. The third file lies outside it and can come in by import alone.
    const QString first = media("Talks/first.mp3");
    const QString second = media("Talks/sub/second.mov");
    const QString loose = media("loose.wav");
    const QString exports = onboarding.home.path() + "/Exports";
    QDir().mkpath(exports);
    cpp->setIsDownloaded(true);
    onboarding.settings->setDefaultModelID("ggml-tiny");
    onboarding.settings->setDefaultLangugageId(QString("fr"));

    struct Case {
        const char* name;
        std::function<void(BulkTranscribeCreateSheetVM&)> edit;
        BatchType batchType;
        // Compared with the batch's source folder string, which holds a plain path and not a file
        // URL. A batch of files has none.
        std::optional<QString> sourceFolder;
        bool watched;
        // Titles in the order the files were added. Each stands for one file job, and the batch
        // adds one more row to the list.
        QStringList fileTitles;
        // Format names joined by commas. The cases show index 0 as Text, 1 as PDF, 4 as SRT and 6
        // as JSON, so leaving 0 on and adding 4 gives "Text,SRT".
        QString formats;
        bool toSource;
        std::optional<QString> exportFolder;
        std::optional<QString> vocabulary; // the jobs' own; nothing: the settings'
    };
    // The vocabulary is saved through a static call and not through the fixture's settings object,
    // so the test clears it again at its end.
    Vocabulary::saveSetting("Berit Olsen");
    // The three cases cover the three states of a job's vocabulary. An edited list is stored as
    // typed, an untouched one stores nothing so that the settings' list applies, and one cleared
    // by hand stores an empty string. The last two must stay distinct, or clearing the field would
    // bring the settings' terms back.
    const Case cases[] = {
        {"folder", [&](auto& s) {
             s.handleSourceImport({url(folder)}); s.setExportFormat(4, true);
             s.setVocabulary("Anna Lindqvist\nScrivora"); },
         BatchType::folder, folder, false, {"first.mp3", "second.mov"}, "Text,SRT", true, std::nullopt,
         "Anna Lindqvist\nScrivora"},
        {"watched folder to a custom place", [&](auto& s) {
             // A watched folder yields just the batch row at this point, although it already holds
             // two media files; hence the empty list of titles.
             s.handleSourceImport({url(folder)}); s.setAutoDetectNewFiles(true); s.setExportToSourceLocation(false);
             s.handleExportLocationImport({url(exports)}); s.setExportFormat(0, false); s.setExportFormat(1, true); },
         BatchType::folder, folder, true, {}, "PDF", false, exports, std::nullopt},
        {"files after a watched folder", [&](auto& s) {
             // Switching to files mode keeps the two scanned files but drops the source folder and
             // the watching. The import then adds loose.wav and passes over first.mp3, which is
             // already listed, so three titles remain.
             s.handleSourceImport({url(folder)}); s.setAutoDetectNewFiles(true); s.setSourceType("Files");
             s.handleSourceImport({url(loose), url(first)}); s.setExportFormat(6, true); s.setVocabulary(""); },
         BatchType::files, std::nullopt, false, {"first.mp3", "second.mov", "loose.wav"}, "Text,JSON", true, std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        // The jobs of earlier cases stay in the list, so each case measures growth and not the
        // total.
        const qsizetype before = jobs().size();
        BulkTranscribeCreateSheetVM& sheet = open();
        EXPECT_EQ(sheet.vocabulary(), "Berit Olsen") << c.name << ": the sheet starts with the settings' list";
        c.edit(sheet);
        ASSERT_TRUE(sheet.canCreateBulkTranscription()) << c.name;
        sheet.createBulkTranscription();
        // The checks below wait until queued events have run, so that the sheet has closed and the
        // jobs are listed.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.mainWindow->bulkSheet(), nullptr) << c.name << ": the sheet closes";

        const QList<TranscribeJob*> listed = jobs();
        // Also guards the indexing below. The folder case, for example, must add 1 + 2 = 3 rows.
        ASSERT_EQ(listed.size() - before, 1 + c.fileTitles.size()) << c.name;
        // The batch is added before its files and the newest row comes first, so it sits just
        // below them. With two files, row 0 is second.mov, row 1 is first.mp3 and row 2 is the
        // batch.
        const TranscribeJob* batch = listed[c.fileTitles.size()];
        EXPECT_EQ(batch->isBatchVirtualJob(), true) << c.name;
        EXPECT_EQ(batch->batchType(), c.batchType) << c.name;
        EXPECT_EQ(batch->batchSourceFolderUrlStr(), c.sourceFolder) << c.name;
        EXPECT_EQ(batch->autoDetectNewFiles(), c.watched) << c.name;
        QStringList titles;
        // Walks from the bottom row up to regain the order of adding. For two files i runs 1, 0;
        // for a watched folder it starts at -1 and the loop is skipped, which works because
        // qsizetype is signed.
        for (qsizetype i = c.fileTitles.size() - 1; i >= 0; --i) {
            titles.append(listed[i]->title());
            EXPECT_EQ(listed[i]->batchId(), batch->batchId()) << c.name;
            EXPECT_EQ(listed[i]->jobStatus(), JobStatus::queued) << c.name;
        }
        EXPECT_EQ(titles, c.fileTitles) << c.name;
        // The bound includes the batch's own row, since it carries the same model, language,
        // export and vocabulary settings as its files.
        for (qsizetype i = 0; i <= c.fileTitles.size(); ++i) {
            EXPECT_EQ(listed[i]->model(), "GGML-TINY") << c.name;
            EXPECT_EQ(listed[i]->language(), "fr") << c.name;
            EXPECT_EQ(listed[i]->autoExportFormat(), c.formats) << c.name;
            EXPECT_EQ(listed[i]->autoExportToSourcePath(), c.toSource) << c.name;
            EXPECT_EQ(listed[i]->autoExportFolderUrlStr(), c.exportFolder) << c.name;
            EXPECT_EQ(listed[i]->vocabulary(), c.vocabulary) << c.name;
        }
        // Moves the test clock on so that the next case's jobs are not created at the same instant
        // as these.
        onboarding.clock.advance(1s);
    }
    // Later sheets start from this setting, and the vocabulary note test expects to begin with an
    // empty field.
    Vocabulary::saveSetting(QString());
}

// Beside the field: how many terms the chosen model's prompt holds, or that its engine cannot use them.
TEST_F(BulkSheetTest, TheVocabularyNoteFollowsTheChosenModel)
{
    cpp->setIsDownloaded(true);
    onboarding.settings->setDefaultModelID("ggml-tiny");
    BulkTranscribeCreateSheetVM& sheet = open();
    // With an engine that takes a vocabulary, an empty list needs no note.
    EXPECT_EQ(sheet.vocabularyNote(), "");
    // A term is a line, not a word, and blank lines do not count. The text splits into four
    // pieces, two of them empty, which leaves 2 terms.
    sheet.setVocabulary("Anna Lindqvist\n\nScrivora\n");
    EXPECT_EQ(sheet.vocabularyNote(), "Uses 2 of 2 terms");

    QStringList many;
    // The list has to be long enough to overflow both prompts, since the comparison below needs a
    // partial count from each.
    for (int i = 1; i <= 120; ++i)
        many << QString("Lindqvist %1").arg(i);
    const QString list = many.join('\n');
    // These rows are built by hand and passed straight to the note function, so this part depends
    // on neither the sheet nor the catalogues.
    const SottovoxModel whisperCpp("a", "A", "", std::nullopt, "a", true, std::nullopt, ModelType::whisperCpp);
    const SottovoxModel sottovox("b", "B", "", std::nullopt, "b", true, std::nullopt, ModelType::whisper);
    // The pattern fixes the total at 120 and captures how many fit. The exact counts are left
    // open; the test goes on to compare them with each other.
    const QRegularExpression partly("^Uses (\\d+) of 120 terms$");
    const QRegularExpressionMatch ofWhisperCpp = partly.match(VocabularyNote::text(&whisperCpp, list));
    const QRegularExpressionMatch ofSottovox = partly.match(VocabularyNote::text(&sottovox, list));
    // A failed match would capture an empty string, which converts to 0, so both matches are
    // required before the numbers are compared.
    ASSERT_TRUE(ofWhisperCpp.hasMatch() && ofSottovox.hasMatch()) << VocabularyNote::text(&whisperCpp, list).toStdString();
    EXPECT_GT(ofWhisperCpp.captured(1).toInt(), ofSottovox.captured(1).toInt()) << "whisper.cpp's prompt holds more";
    const SottovoxModel parakeet("c", "C", "", std::nullopt, "c", true, std::nullopt, ModelType::marlowave);
    const SottovoxModel sphinx("d", "D", "", std::nullopt, "d", true, std::nullopt, ModelType::apple);
    EXPECT_EQ(VocabularyNote::text(&parakeet, "Anna"),
              "Parakeet cannot use a vocabulary: only Whisper models (whisper.cpp and Sottovox) take it.");
    // An engine that cannot use a vocabulary says so even for an empty list, where the Whisper
    // engines stay silent.
    EXPECT_EQ(VocabularyNote::text(&sphinx, ""),
              "PocketSphinx cannot use a vocabulary: only Whisper models (whisper.cpp and Sottovox) take it.");
}

// One sheet goes through all the steps, so each block starts from the list and mode the block
// before it left behind. Moving or removing a step changes what the later ones should expect.
TEST_F(BulkSheetTest, PanelsAndDropsFillTheList)
{
    const QString folder = onboarding.home.path() + "/Music";
    const QString a = media("Music/a.MP3");
    const QString b = media("Music/sub/b.wav");
    const QString notes = media("notes.txt");
    const QString loose = media("loose.m4a");
    BulkTranscribeCreateSheetVM& sheet = open();
    // Reads the rows from the sheet on each call, so it reflects the state at that moment.
    const auto shown = [&] {
        QStringList texts;
        for (const QVariant& row : sheet.fileRows())
            texts.append(row.toMap().value("text").toString());
        return texts;
    };

    sheet.setSourceType("Files");
    sheet.handleSourceImport({url(a), url(loose)});
    // Two of the three files are already listed, so b.wav is the one added. Its text is the bare
    // name here, although the file lies in a subfolder; folder mode below shows the same file as
    // "sub/b.wav".
    sheet.handleSourceImport({url(a), url(loose), url(b)});
    EXPECT_EQ(shown(), (QStringList{"a.MP3", "loose.m4a", "b.wav"})) << "files mode appends each file once";
    EXPECT_EQ(sheet.fileListHeading(), "3 file(s) selected:");
    sheet.removeSelectedFile(url(loose));
    EXPECT_EQ(shown(), (QStringList{"a.MP3", "b.wav"}));

    EXPECT_TRUE(sheet.handleBulkDrop({url(folder)}));
    EXPECT_EQ(sheet.sourceType(), "Folder") << "one folder switches to folder mode";
    EXPECT_EQ(sheet.selectedFolderPath(), folder);
    EXPECT_EQ(shown(), (QStringList{"a.MP3", "sub/b.wav"})) << "the scan replaces the list";
    EXPECT_EQ(sheet.fileListHeading(), "2 media file(s) found:");

    // The scanned a.MP3 and b.wav carry over into files mode, so the dropped a.MP3 adds nothing.
    // The text file is left out, and a folder among several items does not switch to folder mode.
    // Duplicates are checked against the list as it stood before the drop, which is why loose.m4a
    // gets in twice.
    EXPECT_TRUE(sheet.handleBulkDrop({url(a), url(notes), url(folder), url(loose), url(loose)}));
    EXPECT_EQ(sheet.sourceType(), "Files");
    EXPECT_EQ(shown(), (QStringList{"a.MP3", "b.wav", "loose.m4a", "loose.m4a"}))
        << "media only, none already listed; a file twice in one drop comes twice";
    // The result says whether the drop was taken, not whether it added anything: the web link
    // returns true yet the list stays at four, while an empty drop returns false.
    EXPECT_TRUE(sheet.handleBulkDrop({QUrl("https://example.org/talk.mp3")}));
    EXPECT_FALSE(sheet.handleBulkDrop({}));
    EXPECT_EQ(sheet.selectedFiles().size(), 4);
    sheet.removeSelectedFile(url(loose));
    EXPECT_EQ(shown(), (QStringList{"a.MP3", "b.wav"})) << "every equal entry goes";
}

TEST_F(BulkSheetTest, AFolderOverlappingTheSaveFolderRaisesTheAlert)
{
    const QString save = onboarding.home.path() + "/Recordings";
    // The inner folder serves as the case of a folder lying inside the save folder; the home above
    // it serves as one that contains it.
    QDir().mkpath(save + "/inner");
    onboarding.settings->setAudioSavePath(url(save));
    const QString folder = onboarding.home.path() + "/Music";
    media("Music/a.mp3");
    BulkTranscribeCreateSheetVM& sheet = open();
    // A valid folder goes in first, so that there is a path and a file list which the refusals
    // below must leave alone.
    sheet.handleSourceImport({url(folder)});
    // Dropping one accepted folder would switch to folder mode. Starting in files mode lets the
    // loop show that a refused one does not.
    sheet.setSourceType("Files");

    for (const QString& refused : {save, save + "/inner", onboarding.home.path()}) {
        // A refused folder still counts as a drop that was taken; the refusal is reported through
        // the alert.
        EXPECT_TRUE(sheet.handleBulkDrop({url(refused)}));
        EXPECT_TRUE(sheet.showFolderConflictAlert()) << qPrintable(refused);
        EXPECT_EQ(sheet.sourceType(), "Files") << qPrintable(refused);
        EXPECT_EQ(sheet.selectedFolderPath(), folder) << qPrintable(refused);
        EXPECT_EQ(sheet.selectedFiles().size(), 1) << qPrintable(refused);
        // Cleared on each turn, so that the alert seen on the next one must come from that turn's
        // drop.
        sheet.dismissFolderConflictAlert();
    }
    // The text is still readable after the alert is dismissed, and it names the save folder even
    // though the last folder refused was the one above it.
    EXPECT_EQ(sheet.folderConflictMessage(),
              "The selected folder cannot be the same as your audio save path (" + save
                  + "). Please choose a different folder. You can enable auto transcription and exporting for this "
                    "folder in the Recordings settings page.");
    // The same refusal has to hold when the folder comes from the source panel instead of a drop.
    sheet.setSourceType("Folder");
    sheet.handleSourceImport({url(save + "/inner")});
    EXPECT_TRUE(sheet.showFolderConflictAlert());
    EXPECT_EQ(sheet.selectedFolderPath(), folder);
}

// Rows not on disk open their engine's settings page (the distilled ones a turn later); a chosen row
// keeps the language where it offers it.
TEST_F(BulkSheetTest, TheModelMenu)
{
    auto* parakeet = onboarding.row("Marlowave_v2", ModelType::marlowave);
    // This is the one row on disk and also the default, so the sheet opens with it chosen and the
    // others start as not downloaded.
    auto* tiny = onboarding.row("tiny", ModelType::whisper, false, true);
    auto* distilled = onboarding.row("distilled_large_v3", ModelType::whisper);
    distilled->setDistilled(true);
    auto* platform = onboarding.row("apple_on_device", ModelType::apple);
    onboarding.marlowave->setModels({parakeet});
    onboarding.sottovox->setModels({tiny, distilled});
    window.apple->setModels({platform});
    onboarding.settings->setDefaultModelID("tiny");
    onboarding.settings->setDefaultLangugageId(QString("de"));
    BulkTranscribeCreateSheetVM& sheet = open();

    // Each entry is flattened to "kind:text:mark" so that the whole menu can be compared at once.
    // A divider has neither text nor mark and becomes "divider::".
    QStringList lines;
    for (const QVariant& entry : sheet.modelMenu()) {
        const QVariantMap map = entry.toMap();
        lines.append(map["kind"].toString() + ":" + map["text"].toString() + ":" + map["mark"].toString());
    }
    // Taken from the catalogue itself, which holds the one row put there in SetUp. The list must
    // not be empty, because its first row is chosen further down.
    const QStringList cppRows = [&] {
        QStringList rows;
        for (SottovoxModel* row : onboarding.whisperCpp->models())
            rows.append("row:" + row->name() + ":arrow.down.circle");
        return rows;
    }();
    // The mark tells the row's state: a check mark for a model on disk, a download arrow for one
    // that can be fetched, and words for the on-device row. Dividers stand between groups, with
    // none after the last.
    const QStringList expected = QStringList{"heading:Nvidia:", "row:MARLOWAVE_V2:arrow.down.circle", "divider::",
                                             "heading:Whisper:", "row:TINY:checkmark.circle.fill", "divider::",
                                             "heading:Whisper Distilled:", "row:DISTILLED_LARGE_V3:arrow.down.circle",
                                             "divider::", "heading:Whisper.cpp:"}
        + cppRows + QStringList{"divider::", "heading:On-device model:", "row:APPLE_ON_DEVICE:Not Available"};
    EXPECT_EQ(lines, expected);

    // The menu is addressed by position, with headings and dividers counted: TINY is entry 4,
    // after a heading, a row, a divider and a heading. Lines captured before a download still find
    // the right entry later, since a download changes the mark and not the position.
    const auto indexOf = [&](const QString& line) { return int(lines.indexOf(line)); };
    sheet.chooseMenuEntry(indexOf("row:MARLOWAVE_V2:arrow.down.circle"));
    EXPECT_EQ(sheet.settingPanel(), "Parakeet Model");
    // Asking for a model that is not on disk opens a settings page and leaves the current choice
    // as it was.
    EXPECT_EQ(sheet.modelLabel(), "TINY");
    sheet.closeSettingPanel();
    sheet.chooseMenuEntry(indexOf(cppRows.first()));
    EXPECT_EQ(sheet.settingPanel(), "Whisper.cpp Model");
    sheet.closeSettingPanel();
    sheet.chooseMenuEntry(indexOf("row:DISTILLED_LARGE_V3:arrow.down.circle"));
    EXPECT_EQ(sheet.settingPanel(), "") << "the distilled rows ask on the next turn";
    // Advancing by nothing is enough to run the work put off to the next turn.
    onboarding.clock.advance(0ms);
    EXPECT_EQ(sheet.settingPanel(), "Sottovox Model");
    sheet.closeSettingPanel();
    // The on-device row has no page to open, so while it is unavailable choosing it changes
    // nothing.
    sheet.chooseMenuEntry(indexOf("row:APPLE_ON_DEVICE:Not Available"));
    EXPECT_EQ(sheet.settingPanel(), "");
    EXPECT_EQ(sheet.modelLabel(), "TINY");

    EXPECT_EQ(sheet.selectedLanguage()->id, "de");
    // Once the model is on disk, the entry that opened the settings page before now selects the
    // model.
    parakeet->setIsDownloaded(true);
    sheet.chooseMenuEntry(indexOf("row:MARLOWAVE_V2:arrow.down.circle"));
    EXPECT_EQ(sheet.modelLabel(), "MARLOWAVE_V2");
    EXPECT_EQ(sheet.selectedLanguage()->id, "en") << "German is not offered; the first language is";
    // The language follows the previous choice and not the settings, so going back to TINY does
    // not restore "de".
    sheet.chooseMenuEntry(indexOf("row:TINY:checkmark.circle.fill"));
    EXPECT_EQ(sheet.selectedLanguage()->id, "en") << "English is offered, so it stays";
    platform->setIsDownloaded(true);
    sheet.chooseMenuEntry(indexOf("row:APPLE_ON_DEVICE:Not Available"));
    EXPECT_EQ(sheet.modelLabel(), "APPLE_ON_DEVICE");
}

// Emptying the whisper.cpp catalogue removes that heading and its divider, while the headings for
// Nvidia, Whisper and Whisper Distilled stay even with no rows beneath them. The empty strings in
// the expected list are the dividers.
TEST_F(BulkSheetTest, WithoutParakeetRowsItsHeadingStillShows)
{
    onboarding.whisperCpp->setModels({});
    BulkTranscribeCreateSheetVM& sheet = open();
    QStringList texts;
    for (const QVariant& entry : sheet.modelMenu())
        texts.append(entry.toMap()["text"].toString());
    EXPECT_EQ(texts, (QStringList{"Nvidia", "", "Whisper", "", "Whisper Distilled", "", "On-device model",
                                  "On-device (PocketSphinx)"}));
}

} // namespace
