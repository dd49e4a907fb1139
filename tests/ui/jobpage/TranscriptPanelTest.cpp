// The transcript pane's header: what each job status offers, Copy through the clipboard, the engine and
// model menu with its settings tabs, and the language that follows a chosen model.
#include "JobPageFixture.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/LanguageUtils.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/JobControls.h"
#include "ui/jobpage/ModelMenuSections.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/jobpage/TranscriptPanelVM.h"
#include "ui/shell/PopupTextVM.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Compares whole JobControls values, so the fields a case leaves out are checked too: they must
// keep their defaults.
TEST(JobControlsTest, StatusDecidesTheHeader)
{
    using Line = JobControls::StatusLine;
    // Running and queued jobs alone lock the pickers and offer Cancel. A downloading job shows its
    // progress and still offers Start, and the statuses without a treatment of their own get just
    // Start.
    const struct {
        JobStatus status;
        JobControls expected;
    } cases[] = {
        {JobStatus::running, {.showCancel = true, .statusLine = Line::progress, .pickersEnabled = false}},
        {JobStatus::queued, {.showCancel = true, .showQueueNotice = true, .pickersEnabled = false}},
        {JobStatus::completed, {.showFinishedActions = true}},
        {JobStatus::failed, {.showFinishedActions = true, .statusLine = Line::error}},
        {JobStatus::downloading, {.showStart = true, .statusLine = Line::progress}},
        {JobStatus::pending, {.showStart = true}},
        {JobStatus::translating, {.showStart = true}},
        {JobStatus::cancelled, {.showStart = true}},
        {JobStatus::exporting, {.showStart = true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobControls::forStatus(c.status), c.expected) << rawValue(c.status).toStdString();
}

class PanelTest : public JobPageFixture {
protected:
    // Opens the job's page and returns its panel, or null if the panel is of another type.
    TranscriptPanelVM* panelOf(TranscribeJob* job) { return qobject_cast<TranscriptPanelVM*>(openPage(job)->panel()); }

    // Adds the new row to the end of a catalogue, since the panel builds its sections from the
    // catalogues. A row made by onboarding.row alone is enough when a test sets the model
    // directly.
    SottovoxModel* catalogueRow(EngineModelCatalogue& catalogue, const QString& id, ModelType type, bool downloaded,
                                bool distilled = false)
    {
        SottovoxModel* row = onboarding.row(id, type, false, downloaded);
        row->setDistilled(distilled);
        // The catalogue is given its present rows plus the new one, so the rows it already had
        // stay.
        catalogue.setModels(catalogue.models() << row);
        return row;
    }
};

TEST_F(PanelTest, StartNeedsAModelAndTheMedia)
{
    // Start needs both: either one missing is enough to turn it off.
    const struct {
        bool withMedia;
        bool withModel;
        bool canStart;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    SottovoxModel* row = onboarding.row("tiny", ModelType::whisper, false, true);
    for (const auto& c : cases) {
        TranscribeJob* job = makeJob({{"Hi", 0, 1}}, JobType::audio, c.withMedia);
        TranscriptPanelVM* panel = panelOf(job);
        jobVM(job)->setSelectedModel(c.withModel ? row : nullptr);
        EXPECT_EQ(panel->canStart(), c.canStart);
        EXPECT_EQ(panel->hasSelectedModel(), c.withModel);
        // The row created as "tiny" is labelled in capitals; without a model the label asks for
        // one.
        EXPECT_EQ(panel->modelLabel(), c.withModel ? "TINY" : "Select Model");
        EXPECT_EQ(panel->hasUrl(), c.withMedia);
    }
}

TEST_F(PanelTest, CopyFollowsTheDisplayMode)
{
    // Three kinds of translation: a real one, an empty one and none at all.
    const std::vector<PageSegment> segments{{"Hello", 0, 1, "Hallo"}, {"World", 1, 2, ""}, {"Again", 2, 3}};
    const struct {
        ScriptDisplayMode display;
        bool showTranslate;
        ViewMode mode;
        // In segment mode the translation goes on a line below its text if showTranslate is on,
        // blank lines part the segments, and an empty translation adds no line. In text mode the
        // view mode decides instead, and showTranslate has no effect. "Hallo  " ends in two spaces
        // because three texts are joined by spaces and the last two are empty.
        QString expected;
    } cases[] = {
        {ScriptDisplayMode::segments, true, ViewMode::source, "Hello\nHallo\n\nWorld\n\nAgain"},
        {ScriptDisplayMode::segments, false, ViewMode::translated, "Hello\n\nWorld\n\nAgain"},
        {ScriptDisplayMode::text, true, ViewMode::source, "Hello World Again"},
        {ScriptDisplayMode::text, false, ViewMode::translated, "Hallo  "},
    };
    SottovoxModel* row = onboarding.row("tiny", ModelType::whisper, false, true);
    for (const auto& c : cases) {
        TranscribeJob* job = makeJob(segments);
        job->setDisplayMode(c.display);
        job->setShowTranslate(c.showTranslate);
        // Copy does nothing without a selected model, so each job gets one even though the model
        // has no part in the text.
        jobVM(job)->setSelectedModel(row);
        jobVM(job)->setSelectedMode(c.mode);
        // A known text is put on the clipboard first, so what an earlier case copied cannot pass
        // for this one's result.
        QGuiApplication::clipboard()->setText("before");
        TranscriptPanelVM* panel = panelOf(job);
        // Capturing starts after the panel is open, so the output compared is that of the copy
        // alone.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(panel->copyTranscription());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Transcription copied to clipboard\n");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected);
    }
}

TEST_F(PanelTest, CopyOfNothingLeavesTheClipboardAlone)
{
    SottovoxModel* row = onboarding.row("tiny", ModelType::whisper, false, true);
    // Each job lacks one thing: this one has a model but no segments, the other has a segment but
    // no model.
    TranscribeJob* empty = makeJob({});
    jobVM(empty)->setSelectedModel(row);
    TranscribeJob* unselected = makeJob({{"Hello", 0, 1}});
    QGuiApplication::clipboard()->setText("before");
    TranscriptPanelVM* emptyPanel = panelOf(empty);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(emptyPanel->copyTranscription());
    const std::string printed = testing::internal::GetCapturedStdout();
    // Opened between the two captures, so anything printed while the page opens is left out of the
    // comparison.
    TranscriptPanelVM* unselectedPanel = panelOf(unselected);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(unselectedPanel->copyTranscription());
    EXPECT_EQ(printed + testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(PanelTest, MenuSectionsInEngineOrder)
{
    SottovoxModel* parakeet = onboarding.row("p", ModelType::marlowave);
    SottovoxModel* small = onboarding.row("small", ModelType::whisper);
    SottovoxModel* distilled = onboarding.row("distilled", ModelType::whisper);
    // The flag alone sends this row to a section of its own: it is passed to build in the same
    // list as the plain Whisper row.
    distilled->setDistilled(true);
    SottovoxModel* cpp = onboarding.row("cpp", ModelType::whisperCpp);
    SottovoxModel* platform = onboarding.row("platform", ModelType::apple);

    // The first three sections stay even when they have no rows; the other two appear only when
    // there is something to list.
    const QList<ModelMenuSection> bare = ModelMenuSection::build({}, {}, {}, {});
    ASSERT_EQ(bare.size(), 3);
    EXPECT_EQ(bare.at(0).header, "Nvidia");
    EXPECT_EQ(bare.at(1).header, "Whisper");
    EXPECT_EQ(bare.at(2).header, "Whisper Distilled");

    const QList<ModelMenuSection> full = ModelMenuSection::build({parakeet}, {small, distilled}, {cpp}, {platform});
    ASSERT_EQ(full.size(), 5);
    // Both Whisper sections lead to the same settings tab, while the on-device section has none to
    // open.
    const QList<std::optional<SettingsTab>> tabs{SettingsTab::marlowaveModel, SettingsTab::transcription,
                                                 SettingsTab::transcription, SettingsTab::whisperCppModel,
                                                 std::nullopt};
    const QList<QList<SottovoxModel*>> rows{{parakeet}, {small}, {distilled}, {cpp}, {platform}};
    for (qsizetype i = 0; i < full.size(); ++i) {
        EXPECT_EQ(full.at(i).downloadTab, tabs.at(i)) << i;
        EXPECT_EQ(full.at(i).rows, rows.at(i)) << i;
    }
    EXPECT_EQ(full.at(3).header, "Whisper.cpp");
    EXPECT_EQ(full.at(4).header, "On-device model");
}

TEST_F(PanelTest, RowNotDownloadedOpensItsSettingsTabAndKeepsTheSelection)
{
    // Emptying these two catalogues leaves out their optional sections, so the indexes used below
    // are fixed.
    onboarding.whisperCpp->setModels({});
    window.apple->setModels({});
    SottovoxModel* parakeet = catalogueRow(*onboarding.marlowave, "pk", ModelType::marlowave, false);
    SottovoxModel* whisper = catalogueRow(*onboarding.sottovox, "wh", ModelType::whisper, true);
    TranscribeJob* job = makeJob({{"Hi", 0, 1}});
    TranscriptPanelVM* panel = panelOf(job);
    jobVM(job)->setSelectedModel(whisper);
    const QList<ModelMenuSection> sections = panel->sections();
    ASSERT_EQ(sections.size(), 3); // no whisper.cpp rows, no platform rows
    // The row is looked up by pointer, since the catalogue may hold other rows before it.
    const qsizetype parakeetRow = sections.at(0).rows.indexOf(parakeet);
    panel->chooseModel(0, int(parakeetRow));
    EXPECT_FALSE(globalContext.showSettingsSheet()); // only once the menu has closed
    // Advancing the clock by 0 ms runs what is already due, here the opening of the settings that
    // chooseModel had put off.
    onboarding.clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(globalContext.showSettingsSheet());
    EXPECT_EQ(globalContext.initSettingsTab(), SettingsTab::marlowaveModel);
    // Choosing a row that is not downloaded leads to its download tab and must not replace the
    // usable model.
    EXPECT_EQ(jobVM(job)->selectedModel(), whisper);
}

TEST_F(PanelTest, ARowNoSourcePublishesSaysWhyAndIsNeitherChosenNorSentToSettings)
{
    SottovoxModel* whisper = catalogueRow(*onboarding.sottovox, "wh", ModelType::whisper, true);
    SottovoxModel* german = catalogueRow(*onboarding.sottovox, "large_v3_german", ModelType::whisper, false);
    german->setUnavailableReason(QString("no public file exists"));
    TranscribeJob* job = makeJob({{"Hi", 0, 1}});
    TranscriptPanelVM* panel = panelOf(job);
    jobVM(job)->setSelectedModel(whisper);
    // Stays empty if the menu has no entry with the row's name, and the check of "unavailable"
    // then fails.
    QVariantMap shown;
    for (const QVariant& entry : panel->modelMenuEntries())
        if (entry.toMap()["text"] == german->name())
            shown = entry.toMap();
    EXPECT_EQ(shown["unavailable"], "no public file exists");

    const QList<ModelMenuSection> sections = panel->sections();
    // The section is searched for instead of assumed, as this test leaves the other catalogues as
    // they are.
    const auto section = std::find_if(sections.begin(), sections.end(),
                                      [&](const ModelMenuSection& s) { return s.rows.contains(german); });
    ASSERT_NE(section, sections.end());
    panel->chooseModel(int(section - sections.begin()), int(section->rows.indexOf(german)));
    // Gives a postponed opening of the settings its chance to run; without this the next check
    // would pass even if one had been scheduled.
    onboarding.clock.advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(globalContext.showSettingsSheet());
    EXPECT_EQ(jobVM(job)->selectedModel(), whisper);
    // The reason goes to the popup as well as into the menu entry, so a click on the row is not
    // met with silence.
    EXPECT_EQ(window.popupText->text(), german->name() + " is unavailable: no public file exists");
}

TEST_F(PanelTest, ChosenModelKeepsALanguageItOffersAndOtherwiseTakesItsFirst)
{
    SottovoxModel* english = catalogueRow(*onboarding.marlowave, "Marlowave_v2", ModelType::marlowave, true);
    SottovoxModel* multilingual = catalogueRow(*onboarding.sottovox, "base", ModelType::whisper, true);
    TranscribeJob* job = makeJob({{"Hi", 0, 1}});
    TranscriptPanelVM* panel = panelOf(job);
    TranscribeJobVM* vm = jobVM(job);
    const QList<LanguageOption> multilingualOptions = LanguageUtils::languagesForModel(multilingual);
    const LanguageOption german = *LanguageUtils::findLanguage("de");
    // The test means something only if one model offers German and the other does not, so it stops
    // here if the language lists change.
    ASSERT_TRUE(multilingualOptions.contains(german));
    ASSERT_FALSE(LanguageUtils::languagesForModel(english).contains(german));

    vm->setSelectedLanguage(german);
    // Section 1 is Whisper and section 0 is the Marlowave one. The sections are fetched again for
    // each choice, and the row is found by pointer.
    panel->chooseModel(1, int(panel->sections().at(1).rows.indexOf(multilingual)));
    EXPECT_EQ(vm->selectedModel(), multilingual);
    EXPECT_EQ(vm->selectedLanguage(), german);
    panel->chooseModel(0, int(panel->sections().at(0).rows.indexOf(english)));
    // German is not offered by this model, so the selection falls back to the first language in
    // its list.
    EXPECT_EQ(vm->selectedLanguage(), LanguageUtils::languagesForModel(english).first());
    // The picker's labels must follow the new model too, or its indexes would point at languages
    // of the old one.
    EXPECT_EQ(panel->languageLabels().size(), LanguageUtils::languagesForModel(english).size());
}

TEST_F(PanelTest, FailedJobShowsTheRunsErrorOrTheFailureOfItsWork)
{
    TranscribeJob* job = makeJob({{"Hi", 0, 1}});
    job->setJobStatus(JobStatus::failed);
    TranscriptPanelVM* panel = panelOf(job);
    // The error line belongs to the failed status and shows even while there is no text to put in
    // it.
    EXPECT_TRUE(panel->showErrorLine());
    EXPECT_EQ(panel->errorText(), "");
    // A failure from before this run (a web-video download's, say) is kept on the job and shown.
    const QString reason = "Download failed. Please check the video URL and try again. (yt-dlp: Unsupported URL)";
    // Set after the panel was opened: the text is read from the job as it stands, not kept from
    // the time of opening.
    job->setErrorMsg(reason);
    EXPECT_EQ(panel->errorText(), reason);
    // The error message is still on the job, but the running status decides that the progress row
    // is shown and the pickers are locked.
    job->setJobStatus(JobStatus::running);
    EXPECT_TRUE(panel->showProgressRow());
    EXPECT_TRUE(panel->showInfoButton());
    EXPECT_FALSE(panel->pickersEnabled());
}

// Before any piece of its work reports, the page of a running or downloading job says what the job's row
// says, never an empty line beside an empty bar; a job without a progress row has no status text.
TEST_F(PanelTest, TheStatusLineSaysWhatTheRowSaysUntilTheWorkReports)
{
    struct Case {
        JobStatus status;
        const char* text;
    };
    const Case cases[] = {
        {JobStatus::running, "Running"},
        {JobStatus::downloading, "Downloading"},
        {JobStatus::completed, ""},
        {JobStatus::pending, ""},
    };
    for (const Case& c : cases) {
        TranscribeJob* job = makeJob({{"Hi", 0, 1}});
        job->setJobStatus(c.status);
        TranscriptPanelVM* panel = panelOf(job);
        EXPECT_EQ(panel->statusText().toStdString(), c.text) << rawValue(c.status).toStdString();
        // Without a report from the work the bar stands at 0, whatever the status.
        EXPECT_EQ(panel->statusProgress(), 0);
    }
}

// Only a finished job names where it ran: a running one says so in its progress line, and a failed or
// re-queued one's stored device belongs to an earlier run.
TEST_F(PanelTest, AFinishedJobSaysWhereItWasTranscribed)
{
    const QString card = "Vulkan0 (AMD Radeon RX 7600 (RADV NAVI33), discrete)";
    struct Case {
        JobStatus status;
        std::optional<QString> device;
        QString text;
    };
    // The same device is given to completed, failed, running and queued jobs, so the status alone
    // makes the difference there. A completed job without a device gets no text instead of a
    // sentence that breaks off.
    const Case cases[] = {
        {JobStatus::completed, card, "Transcribed on " + card},
        {JobStatus::completed, QString("the processor (no graphics device found)"),
         "Transcribed on the processor (no graphics device found)"},
        {JobStatus::completed, std::nullopt, ""},
        {JobStatus::completed, QString(""), ""},
        {JobStatus::failed, card, ""},
        {JobStatus::running, card, ""},
        {JobStatus::queued, card, ""},
    };
    for (const Case& c : cases) {
        TranscribeJob* job = makeJob({{"Hi", 0, 1}});
        job->setJobStatus(c.status);
        job->setComputeDevice(c.device);
        // The page is opened after both values are set, so this checks what a freshly opened page
        // says.
        EXPECT_EQ(panelOf(job)->deviceText(), c.text) << rawValue(c.status).toStdString();
    }
}

TEST_F(PanelTest, DeletingTheJobClosesThePageFirst)
{
    TranscribeJob* job = makeJob({{"Hi", 0, 1}});
    // The id is copied now because the job must not be read after its deletion.
    const QString id = job->id();
    TranscribeJobViewVM* page = openPage(job);
    auto* panel = qobject_cast<TranscriptPanelVM*>(page->panel());
    bool closed = false;
    // The check runs inside the signal, at the moment the page asks to leave: the job must still
    // be in the list then, so that the page never shows a record that is gone.
    QObject::connect(page, &TranscribeJobViewVM::leaveRequested, [&] {
        closed = true;
        EXPECT_TRUE(window.jobList->jobs().contains(job)); // the page goes before the records
    });
    panel->deleteThisJob(false);
    EXPECT_TRUE(closed);
    // The removal comes later than the call: advancing the clock and handling events lets the work
    // that was put off finish before the list is examined.
    onboarding.clock.advance(std::chrono::milliseconds(0));
    QCoreApplication::processEvents();
    // Compares ids and not pointers, as the deleted job's address may no longer be valid or may
    // have been used again.
    for (TranscribeJob* left : window.jobList->jobs())
        EXPECT_NE(left->id(), id);
}

} // namespace
