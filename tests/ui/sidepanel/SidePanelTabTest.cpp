/*
 * Tests which tab the side panel shows and when it asks before leaving Translate. While a
 * translation runs, a request to leave that tab is parked as pendingTab and the alert is raised;
 * cancelLeaveTranslate drops the request, confirmLeaveTranslate carries it out and cancels the
 * stored task. The running state is set by hand on the job's TranslationVM, so no translation
 * takes place.
 */
#include "SidePanelFixture.h"

#include "processing/TranslationVM.h"
#include "ui/sidepanel/JobSidePanelVM.h"

#include <QPromise>

namespace {

// The panel takes and returns tabs as plain ints, hence the casts.
constexpr int general = int(SidePanelTab::general), speaker = int(SidePanelTab::speaker),
              translate = int(SidePanelTab::translate), notes = int(SidePanelTab::notes), info = int(SidePanelTab::info);

} // namespace

class SidePanelTabGuard : public SidePanelFixture {
protected:
    JobSidePanelVM panel{services()};
    TranslationVM& translation = *services().translationVM;
};

TEST_F(SidePanelTabGuard, TabsAreNamedByTheirTitlesAndTheSettingsTabComesFirst)
{
    EXPECT_EQ(panel.tabTitles(), (QStringList{"Settings", "Speakers", "Translate", "Notes", "Info"}));
    EXPECT_EQ(panel.selectedTab(), general);
    EXPECT_EQ(SidePanelTabs::fromRawValue("Translate"), SidePanelTab::translate);
    // The lookup is case-sensitive: a raw value has to match the title exactly.
    EXPECT_EQ(SidePanelTabs::fromRawValue("translate"), std::nullopt);
    // The five tabs are numbered 0 to 4, so 7 is out of range and the selection stays.
    panel.requestTab(7);
    EXPECT_EQ(panel.selectedTab(), general);
}

TEST_F(SidePanelTabGuard, OnlyLeavingTranslateDuringATranslationAsks)
{
    struct Case {
        int from;
        int to;
        bool translating;
        bool asks;
    };
    const Case cases[] = {
        {translate, notes, false, false}, {translate, notes, true, true},  {translate, general, true, true},
        {translate, info, true, true},    {translate, translate, true, false}, {general, speaker, true, false},
        {notes, translate, true, false},  {info, general, true, false},
    };
    for (const Case& c : cases) {
        // Lowered before moving to the starting tab; left up by the case before, it would make the
        // panel ask instead of leaving Translate.
        translation.setIsTranslating(false);
        panel.requestTab(c.from);
        translation.setIsTranslating(c.translating);
        panel.requestTab(c.to);
        EXPECT_EQ(panel.showCancelTranslationAlert(), c.asks) << c.from << " to " << c.to;
        // For Translate to Notes during a translation, the panel stays on Translate and pendingTab
        // holds Notes; when nothing is asked, pendingTab is -1.
        EXPECT_EQ(panel.selectedTab(), c.asks ? c.from : c.to) << c.from << " to " << c.to;
        EXPECT_EQ(panel.pendingTab(), c.asks ? c.to : -1);
        panel.cancelLeaveTranslate();
    }
    translation.setIsTranslating(false);
}

TEST_F(SidePanelTabGuard, CancelKeepsTheTranslationAndLeaveCancelsItsTask)
{
    QPromise<void> task;
    // A started promise plays the running translation; a cancel made through its future can be
    // read back with isCanceled.
    task.start();
    translation.setTranslationTask(task.future());
    panel.requestTab(translate);
    translation.setIsTranslating(true);

    panel.requestTab(speaker);
    panel.cancelLeaveTranslate();
    EXPECT_EQ(panel.selectedTab(), translate);
    EXPECT_FALSE(panel.showCancelTranslationAlert());
    EXPECT_EQ(panel.pendingTab(), -1);
    EXPECT_FALSE(task.isCanceled());

    panel.requestTab(info);
    panel.confirmLeaveTranslate();
    EXPECT_EQ(panel.selectedTab(), info);
    EXPECT_FALSE(panel.showCancelTranslationAlert());
    EXPECT_TRUE(task.isCanceled());
    EXPECT_TRUE(translation.isTranslating()) << "the run itself clears its flag";
    // No real run is there to end, so the test finishes the promise and lowers the flag itself.
    task.finish();
    translation.setIsTranslating(false);
}

TEST_F(SidePanelTabGuard, LeaveWithoutAStoredTaskStillSwitches)
{
    // With no future to cancel, confirming must still switch the tab.
    translation.setTranslationTask(std::nullopt);
    panel.requestTab(translate);
    translation.setIsTranslating(true);
    panel.requestTab(notes);
    panel.confirmLeaveTranslate();
    EXPECT_EQ(panel.selectedTab(), notes);
    translation.setIsTranslating(false);
}
