/*
 * Exercises settings navigation through its view models, with no QML loaded. The first tests pin
 * the tab table: each tab's title, icon and page name, and how tabs are grouped into sidebar
 * sections. The sheet tests then follow a selected tab into the page made for it, and follow the
 * two ways of opening a sheet, by a flag on the shared context or by a direct call to the
 * presenter. Both ways end on one stack of sheets, so these tests watch the frontmost entry and
 * the flags together. The last test drives that stack alone.
 */
#include "SettingsFixture.h"

#include "ui/settings/SettingsSheetVM.h"
#include "ui/settings/SettingsTabTable.h"
#include "ui/settings/TranscriptionSettingVM.h"
#include "ui/settings/WhisperCppModelSettingVM.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(SettingsTabTableTest, EveryTabHasItsTitleIconAndPage)
{
    // One expected table entry. The title doubles as the tab's raw value, so it is checked in both
    // directions, from tab to text and from text to tab.
    struct Row {
        SettingsTab tab;
        const char* title;
        const char* icon;
        const char* view;
        bool takesSelectedTab;
    };
    const Row rows[] = {
        {SettingsTab::general, "General", "gearshape.fill", "GeneralSettingsView", false},
        {SettingsTab::transcribe, "Transcription", "pencil.and.outline", "TranscribeCommonSettingView", false},
        {SettingsTab::transcription, "Sottovox Model", "square.3.layers.3d.down.left", "TranscriptionSettingView", true},
        {SettingsTab::marlowaveModel, "Parakeet Model", "square.stack", "MarlowaveModelSettingView", true},
        {SettingsTab::whisperCppModel, "Whisper.cpp Model", "cpu", "WhisperCppModelSettingView", true},
        {SettingsTab::speakerPreset, "Speakers", "person.3.fill", "SpeakerPresetSettingView", false},
        {SettingsTab::translation, "Translation", "translate", "TranslateSettingsView", false},
        {SettingsTab::meetings, "Recordings", "microphone.badge.ellipsis.fill", "MeetingSettingsView", true},
        {SettingsTab::youtube, "YouTube", "play.rectangle.fill", "YouTubeSettingsView", true},
        {SettingsTab::subtitles, "Subtitles", "text.bubble", "SubtitleSettingsView", false},
        {SettingsTab::dictation, "Dictation", "waveform", "DictationSettingsView", false},
        {SettingsTab::aiService, "AI Service", "sparkles", "AIServiceTab", false},
        {SettingsTab::aiPrompt, "AI Prompt", "square.fill.text.grid.1x2", "AIPromptTab", false},
        {SettingsTab::about, "About", "questionmark.circle", "AboutTab", false},
    };
    // This must stop the test rather than just record a failure, because the loop runs to the
    // number of enum cases and indexes rows with it. A tab added to the enum without a row here
    // would otherwise read past the end of the array.
    ASSERT_EQ(allCases<SettingsTab>().size(), std::size(rows));
    for (qsizetype i = 0; i < allCases<SettingsTab>().size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.title);
        // Rows are matched by position, so a new tab's row has to go at the same place as its enum
        // case.
        EXPECT_EQ(allCases<SettingsTab>().at(i), row.tab) << "declaration order";
        EXPECT_EQ(rawValue(row.tab), row.title);
        EXPECT_EQ(fromRawValue<SettingsTab>(row.title), row.tab);
        const SettingsTabTable::Entry& entry = SettingsTabTable::entry(row.tab);
        EXPECT_EQ(entry.tab, row.tab);
        EXPECT_EQ(entry.icon, row.icon);
        EXPECT_EQ(entry.viewName, row.view);
        EXPECT_EQ(entry.takesSelectedTab, row.takesSelectedTab);
    }
}

TEST(SettingsTabTableTest, ConstructionFromATitleIsExact)
{
    EXPECT_EQ(fromRawValue<SettingsTab>("Parakeet Model"), SettingsTab::marlowaveModel);
    // Near misses that must not match: wrong case, a leading space, an enumerator's own name
    // ("general", whose title is "General"), empty text, and "Models", which titles a section and
    // not a tab.
    for (const char* text : {"parakeet model", "Parakeet model", " Parakeet Model", "general", "", "Models", "Settings"})
        EXPECT_EQ(fromRawValue<SettingsTab>(text), std::nullopt) << text;
}

TEST(SettingsTabTableTest, SectionsListEveryTabOnceWithTheThreeModelPagesInModels)
{
    const QList<MenuSection> sections = SettingsTabTable::menuSections();
    QStringList titles;
    QList<SettingsTab> listed;
    for (const MenuSection& section : sections) {
        titles.append(section.title);
        listed += section.items;
        // Compares two booleans, so it fails both when Models cannot be folded and when another
        // section can.
        EXPECT_EQ(section.isExpandable, section.title == "Models");
    }
    EXPECT_EQ(titles, (QStringList{"General", "Transcription", "Models", "Speakers", "Translation", "Recordings",
                                   "YouTube", "Subtitles", "Dictation", "AI Service", "AI Prompt", "About"}));
    // The fixed positions used from here on count from zero in the title list just checked: 1 is
    // Transcription, 2 is Models, 5 is Recordings. Moving a section means changing these too.
    EXPECT_EQ(sections.at(2).items, (QList<SettingsTab>{SettingsTab::transcription, SettingsTab::marlowaveModel,
                                                        SettingsTab::whisperCppModel}));
    EXPECT_EQ(sections.at(2).icon, "brain.head.profile");
    EXPECT_EQ(sections.at(5).items, QList<SettingsTab>{SettingsTab::meetings}) << "section Recordings selects meetings";
    EXPECT_EQ(sections.at(1).items, QList<SettingsTab>{SettingsTab::transcribe});
    // A count of exactly one catches a tab left out of the sidebar (0) as well as one listed in
    // two sections (2). With 14 tabs and three of them under Models, the other 11 sections share
    // the remaining 11.
    for (SettingsTab tab : allCases<SettingsTab>())
        EXPECT_EQ(listed.count(tab), 1) << rawValue(tab).toStdString();
    EXPECT_EQ(SettingsTabTable::sectionOf(SettingsTab::whisperCppModel)->title, "Models");
}

class SettingsSheetTest : public ::testing::Test {
protected:
    // GoogleTest builds a new test object for each test, so the sheet stack and context flags set
    // by one test do not reach the next.
    SettingsFixture fixture;
};

TEST_F(SettingsSheetTest, APageIsMadeForTheTabInViewAndEmptyShowsGeneral)
{
    SettingsSheetVM sheet(SettingsTab::whisperCppModel, fixture.pages->factory());
    EXPECT_EQ(sheet.selectedTabTitle(), "Whisper.cpp Model");
    EXPECT_TRUE(qobject_cast<WhisperCppModelSettingVM*>(sheet.page()));
    // The group holding the opening tab starts unfolded, so the selected entry can be seen in the
    // sidebar.
    EXPECT_EQ(sheet.expandedSections(), QStringList{"Models"});

    // The spy is attached after construction, so the page made for the opening tab is not counted.
    // Clearing the title then gives one change, and selecting General adds none.
    QSignalSpy pages(&sheet, &SettingsSheetVM::pageChanged);
    sheet.setSelectedTabTitle("");
    EXPECT_EQ(sheet.pageTabTitle(), "General");
    EXPECT_EQ(pages.count(), 1);
    sheet.setSelectedTab(SettingsTab::general);
    EXPECT_EQ(pages.count(), 1) << "an empty selection and General show the same page";
    EXPECT_EQ(sheet.pageUrl(), QUrl("qrc:/qml/settings/GeneralSettingsView.qml"));

    sheet.setSelectedTab(SettingsTab::transcription);
    EXPECT_TRUE(qobject_cast<TranscriptionSettingVM*>(sheet.page()));
    sheet.setSectionExpanded("Models", false);
    EXPECT_TRUE(sheet.expandedSections().isEmpty());
    EXPECT_EQ(sheet.selectedTab(), SettingsTab::transcription) << "folding the group keeps its page";
}

TEST_F(SettingsSheetTest, PagesOfOtherBranchesAreEmptyUntilTheirViewsExist)
{
    SettingsSheetVM sheet(SettingsTab::aiService, fixture.pages->factory());
    // A tab with no page object yields null here, yet the page title still follows the selection.
    EXPECT_EQ(sheet.page(), nullptr);
    EXPECT_EQ(sheet.pageTabTitle(), "AI Service");
}

TEST_F(SettingsSheetTest, TheContextFlagOpensOverTheFrontmostSheetAndClosingResetsIt)
{
    QObject bulkSheet;
    fixture.sheets.present("YouTubeDownloadSheet", &bulkSheet);
    // The tab has to be set before the flag: raising the flag opens the sheet within that call,
    // and the sheet starts on the tab requested by then.
    fixture.globalContext.setInitSettingsTab(SettingsTab::youtube);
    fixture.globalContext.setShowSettingsSheet(true);

    ASSERT_EQ(fixture.sheets.rowCount(), 2);
    auto* sheet = qobject_cast<SettingsSheetVM*>(fixture.sheets.frontmost());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedTab(), SettingsTab::youtube);

    sheet->setSelectedTab(SettingsTab::about);
    EXPECT_EQ(fixture.globalContext.initSettingsTab(), SettingsTab::youtube) << "the sheet never writes the context";
    sheet->close();
    EXPECT_FALSE(fixture.globalContext.showSettingsSheet());
    EXPECT_EQ(fixture.sheets.frontmost(), &bulkSheet) << "the sheet under it stays";

    fixture.globalContext.setShowSettingsSheet(true);
    EXPECT_EQ(qobject_cast<SettingsSheetVM*>(fixture.sheets.frontmost())->selectedTab(), SettingsTab::youtube)
        << "reopening shows the tab last requested, not the one last viewed";
}

TEST_F(SettingsSheetTest, TheInSheetFlagOpensOverTheAskingSheetAndClosingResetsIt)
{
    QObject bulkSheet;
    fixture.sheets.present("BulkTranscribeCreateSheet", &bulkSheet);
    // This flag has its own requested tab, given as a title and not as an enum value.
    fixture.globalContext.setInitSettingsTabInSheetTitle("Whisper.cpp Model");
    fixture.globalContext.setShowSettingsSheetInSheet(true);

    ASSERT_EQ(fixture.sheets.rowCount(), 2);
    auto* sheet = qobject_cast<SettingsSheetVM*>(fixture.sheets.frontmost());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedTab(), SettingsTab::whisperCppModel);
    EXPECT_FALSE(fixture.globalContext.showSettingsSheet()) << "the window's own flag is left alone";

    sheet->close();
    EXPECT_FALSE(fixture.globalContext.showSettingsSheetInSheet());
    EXPECT_EQ(fixture.sheets.frontmost(), &bulkSheet);
}

TEST_F(SettingsSheetTest, EscapeOnTheSheetResetsTheContextFlag)
{
    fixture.globalContext.setShowSettingsSheet(true);
    // Dismisses through the presenter without calling the sheet's close(), so the flag has to be
    // reset by the dismissal itself.
    fixture.sheets.dismiss(fixture.sheets.frontmost());
    EXPECT_FALSE(fixture.globalContext.showSettingsSheet());
    EXPECT_EQ(fixture.sheets.rowCount(), 0);
}

TEST_F(SettingsSheetTest, OpenSettingsSetsTheTabThenOpensOverTheFrontmostSheet)
{
    QObject exportSheet;
    fixture.sheets.present("TranscribeExportView", &exportSheet);
    fixture.presenter->openSettings(QStringLiteral("Whisper.cpp Model"));

    auto* sheet = qobject_cast<SettingsSheetVM*>(fixture.sheets.frontmost());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedTab(), SettingsTab::whisperCppModel);
    EXPECT_TRUE(qobject_cast<WhisperCppModelSettingVM*>(sheet->page())) << "the page is made for the tab at once";
    EXPECT_FALSE(fixture.globalContext.showSettingsSheet()) << "the direct form leaves the context alone";
    // The requested tab is still General although the sheet opened on Whisper.cpp Model, so a
    // later opening by flag is not affected by this call.
    EXPECT_EQ(fixture.globalContext.initSettingsTab(), SettingsTab::general);

    // Differs from the real title only in case, which is enough for it not to match.
    fixture.presenter->openSettings(QStringLiteral("whisper.cpp model"));
    EXPECT_EQ(fixture.sheets.frontmost(), sheet) << "an unknown title opens nothing";
    sheet->close();
    EXPECT_EQ(fixture.sheets.frontmost(), &exportSheet);
}

TEST(SheetPresenterTest, DismissingASheetTakesTheSheetsOverItToo)
{
    SheetPresenter sheets;
    QObject window, first, second;
    QList<QObject*> dismissed;
    // Records each dismissal in the order it is signalled, which the last check depends on.
    QObject::connect(&sheets, &SheetPresenter::dismissed, [&](QObject* sheet) { dismissed.append(sheet); });
    sheets.present("A", &first);
    sheets.present("B", &second);
    sheets.present("B", &second);
    EXPECT_EQ(sheets.rowCount(), 2) << "a sheet is shown once";
    // The window was never presented, so dismissing it must leave both sheets in place.
    sheets.dismiss(&window);
    EXPECT_EQ(sheets.rowCount(), 2);
    // With first below second, dismissing first removes both and signals second before first, so
    // an upper sheet never outlasts the one it was opened over.
    sheets.dismiss(&first);
    EXPECT_EQ(dismissed, (QList<QObject*>{&second, &first})) << "frontmost first";
    EXPECT_EQ(sheets.frontmost(), nullptr);
}

} // namespace
