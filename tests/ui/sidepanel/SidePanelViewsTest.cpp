/*
 * Loads the real QML views of the side panel and the reflow sheet and drives them with clicks and
 * keys. Tests find items by object name, act on them, and then check the job, the view models
 * behind services() or the geometry of the items. Views and tests share the same view models, so a
 * flag set in a test shows in the loaded view, and a click shows in the model. Tests must call
 * loadPanel or loadSheet before they look anything up.
 */
#include "HangCeiling.h"
#include "QmlHarness.h"
#include "SidePanelFixture.h"

#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleReflowVM.h"
#include "processing/TranslationVM.h"
#include "ui/sidepanel/JobSidePanelVM.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

class SidePanelViews : public SidePanelFixture {
protected:
    // Gives null when no such item exists, which the tests use to tell that a tab's view has not
    // been built.
    QQuickItem* item(const QString& name) { return qml.find<QQuickItem>(name); }
    // Returns void because GoogleTest's fatal assertions leave the function with a bare return.
    void loadPanel()
    {
        ASSERT_TRUE(qml.load("JobSidePanel", {{"jobVM", QVariant::fromValue<QObject*>(services().jobVM)}}, QSize(450, 640)))
            << qml.warnings().join('\n').toStdString();
        panel = qml.find<JobSidePanelVM>("side-panel-vm");
        ASSERT_TRUE(panel);
        // Swaps in the counting function, so saves made by the panel add to saves.
        panel->setSaveAction(countingSave());
    }
    void loadSheet()
    {
        ASSERT_TRUE(qml.load("ReflowSettingsSheet", {{"jobVM", QVariant::fromValue<QObject*>(services().jobVM)}}))
            << qml.warnings().join('\n').toStdString();
        // The sheet needs an active window and the focus for Return and Escape to reach it.
        qml.window()->requestActivate();
        item("reflow-settings-sheet")->forceActiveFocus();
    }

    QmlHarness qml;
    JobSidePanelVM* panel = nullptr;
    SubtitleReflowVM& reflow = *services().reflowVM;
};

TEST_F(SidePanelViews, FiveKeystrokesInNotesGiveFiveSaves)
{
    loadPanel();
    qml.click(item("side-panel-tab-Notes"));
    ASSERT_TRUE(item("notes-editor"));
    qml.click(item("notes-editor"));
    // Keys go in one at a time, so each makes its own edit and its own save. A save delayed until
    // typing pauses would give fewer than five.
    for (char key : {'n', 'o', 't', 'e', 's'})
        QTest::keyClick(qml.window(), key);
    EXPECT_EQ(job->notes(), "notes");
    EXPECT_EQ(saves, 5);
}

TEST_F(SidePanelViews, TheSubtitlesSwitchAsksForTheCurrentSegmentWhenTurnedOn)
{
    loadPanel();
    TranscribeJobVM& jobVM = *services().jobVM;
    // Subtitles start switched on, so the first click turns them off and the second turns them on
    // again. Only the second may ask to go back to the current segment.
    qml.click(item("general-subtitles"));
    EXPECT_FALSE(job->showVideoSubtitle());
    EXPECT_FALSE(jobVM.backToCurrentSegment());
    EXPECT_FALSE(item("general-auto-scroll")->isEnabled());
    qml.click(item("general-subtitles"));
    EXPECT_TRUE(job->showVideoSubtitle());
    EXPECT_TRUE(jobVM.backToCurrentSegment());
    EXPECT_TRUE(item("general-auto-scroll")->isEnabled());
}

TEST_F(SidePanelViews, LeavingTranslateDuringATranslationAsksFirst)
{
    loadPanel();
    qml.click(item("side-panel-tab-Translate"));
    ASSERT_TRUE(item("translate-tab"));
    services().translationVM->setIsTranslating(true);
    qml.click(item("side-panel-tab-Notes"));
    // The question is read through its visible property, since the object also exists while it is
    // closed.
    EXPECT_TRUE(qml.findObject("panel-leave-while-translating")->property("visible").toBool());
    EXPECT_TRUE(item("translate-tab")) << "Translate stays while the question is open";
    qml.click(item("panel-leave-confirm"));
    EXPECT_TRUE(item("notes-tab"));
    EXPECT_FALSE(item("translate-tab")) << "only the selected tab's view exists";
    EXPECT_FALSE(qml.findObject("panel-leave-while-translating")->property("visible").toBool());
    services().translationVM->setIsTranslating(false);
}

// With only English to Spanish installed, choosing French and pressing Translate says why nothing runs.
TEST_F(SidePanelViews, TranslateSaysWhyTheChosenPairCannotRunOnThisDevice)
{
    // Set before the panel loads, so the tab opens with this pair. The source language is the
    // fixture's "en", which gives "English to French" in the message.
    job->setTranslateEngine(TranslateEngine::apple);
    job->setTranslateLanguge("fr");
    loadPanel();
    qml.click(item("side-panel-tab-Translate"));
    ASSERT_TRUE(item("translate-start"));
    TranslationVM& translation = *services().translationVM;
    // Cleared so that the wait below can be met only by a task which the click has stored.
    translation.setTranslationTask(std::nullopt);
    qml.click(item("translate-start"));
    // The task is an optional, so its presence is tested before isFinished is called on it.
    ASSERT_TRUE(waitUntil([&translation] { return translation.translationTask() && translation.translationTask()->isFinished(); }));
    EXPECT_TRUE(item("translate-error")->isVisible());
    EXPECT_EQ(item("translate-error")->property("text").toString(),
              "English to French cannot be translated on this device: no package of this system provides the pair. "
              "DeepL can translate it.");
    EXPECT_TRUE(item("translate-start")->isVisible());
}

TEST_F(SidePanelViews, ReturnConfirmsTheReflowSheetInEitherMode)
{
    // The order matters: the reflow remembers the confirmed mode. Mode 0 goes first, so the second
    // sheet still opens on characters and has to be switched by a click.
    for (const int mode : {0, 1}) {
        loadSheet();
        // Made after loadSheet, since it watches the root of the sheet just loaded. The signal is
        // given by name because the root is seen here as a plain object without the type that
        // declares it.
        QSignalSpy closed(qml.root(), SIGNAL(closeRequested()));
        if (mode == 1)
            qml.click(item("reflow-mode-1"));
        EXPECT_EQ(item("reflow-caption")->property("text").toString(), mode ? "Words per Line" : "Characters per Line");
        QTest::keyClick(qml.window(), Qt::Key_Return);
        EXPECT_EQ(closed.size(), 1);
        EXPECT_EQ(reflow.mode(), mode ? SubtitleReflowVM::ReflowMode::wpl : SubtitleReflowVM::ReflowMode::cpl);
        // The next round loads and confirms a new sheet, and a sheet cannot reflow while a run is
        // going on.
        ASSERT_TRUE(waitUntil([this] { return !reflow.isProcessing(); }));
    }
}

TEST_F(SidePanelViews, EscapeCancelsTheReflowSheet)
{
    loadSheet();
    QSignalSpy closed(qml.root(), SIGNAL(closeRequested()));
    // Picks the other mode first, so the check on the reflow's mode shows that Escape dropped a
    // real change.
    qml.click(item("reflow-mode-1"));
    QTest::keyClick(qml.window(), Qt::Key_Escape);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(reflow.mode(), SubtitleReflowVM::ReflowMode::cpl);
    EXPECT_FALSE(reflow.isProcessing());
}

TEST_F(SidePanelViews, EveryTabBuildsItsViewAndOnlyThatOne)
{
    loadPanel();
    // Settings comes last because the panel opens on it; as the first entry, its click would
    // change nothing.
    const std::pair<const char*, const char*> tabs[] = {{"Speakers", "speaker-tab"}, {"Translate", "translate-tab"},
                                                        {"Notes", "notes-tab"}, {"Info", "info-tab"},
                                                        {"Settings", "general-tab"}};
    for (const auto& [title, view] : tabs) {
        qml.click(item(QString("side-panel-tab-") + title));
        qml.render();
        EXPECT_TRUE(item(view)) << title;
        // The four other views must be absent for each tab, which makes 20 checks over the five
        // tabs.
        for (const auto& [other, otherView] : tabs) {
            if (other != title) {
                EXPECT_FALSE(item(otherView)) << title << " with " << other;
            }
        }
    }
    qml.click(item("side-panel-tab-Info"));
    EXPECT_TRUE(qml.findObject("info-row-Word Count:"));
}

// The tab bar keeps the same inset from both sides of the panel.
TEST_F(SidePanelViews, TheTabBarSpansThePanelBetweenEqualInsets)
{
    loadPanel();
    QQuickItem* tabs = item("side-panel-tabs");
    const qreal left = tabs->mapToScene(QPointF(0, 0)).x();
    // 450 is the panel width given in loadPanel, so this is the gap on the right. If the bar
    // started at 12, its right edge would have to lie between 437 and 439.
    const qreal right = 450 - tabs->mapToScene(QPointF(tabs->width(), 0)).x();
    EXPECT_GT(left, 0);
    EXPECT_NEAR(right, left, 1);
}

// Each caption of the Translate tab is level with its control's first line.
TEST_F(SidePanelViews, TheTranslateTabsCaptionsAreLevelWithTheirControls)
{
    loadPanel();
    qml.click(item("side-panel-tab-Translate"));
    qml.render();
    // Measured in scene coordinates, so that items with different parents can be compared.
    const auto middle = [&](const char* name) {
        QQuickItem* shown = item(name);
        return shown->mapToScene(QPointF(0, shown->height() / 2)).y();
    };
    const std::pair<const char*, const char*> rows[] = {{"translate-engine-caption", "translate-engine"},
                                                        {"translate-target-caption", "translate-target"},
                                                        {"translate-show-caption", "translate-show"}};
    for (const auto& [caption, control] : rows)
        EXPECT_NEAR(middle(caption), middle(control), 2) << caption;
}

// The Translate tab's widest rows keep inside the panel's inset at the panel's usual width, idle or translating.
TEST_F(SidePanelViews, TheTranslateTabFitsInsideThePanel)
{
    loadPanel();
    qml.click(item("side-panel-tab-Translate"));
    const qreal inset = 12;
    // The right edge in scene coordinates; with the inset of 12 it may reach 438 at most.
    const auto rightEdge = [&](const char* name) {
        QQuickItem* shown = item(name);
        return shown->mapToScene(QPointF(shown->width(), 0)).x();
    };
    for (const bool translating : {false, true}) {
        services().translationVM->setIsTranslating(translating);
        // The flag changes which button is shown, so the layout is brought up to date before the
        // edges are measured.
        qml.render();
        // The button to measure depends on the state: cancel while translating, start while idle.
        for (const char* name : {"translate-settings-link", translating ? "translate-cancel" : "translate-start"})
            EXPECT_LE(rightEdge(name), 450 - inset) << name;
    }
    services().translationVM->setIsTranslating(false);
}

// The link to the translation settings works from the keyboard, as every control does.
TEST_F(SidePanelViews, TheTranslationSettingsLinkOpensFromTheKeyboard)
{
    // Exposed before the panel loads, so its bindings find the object; the test then reads the
    // outcome from the same object.
    qml.expose("globalContextVM", &globalContext);
    loadPanel();
    qml.click(item("side-panel-tab-Translate"));
    qml.window()->requestActivate();
    // The window system activates a window in its own time, so the test waits before giving the
    // link the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(qml.window(), hangCeilingMs));
    QQuickItem* link = item("translate-settings-link");
    link->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link->hasActiveFocus()) << "the link takes the keyboard's focus";
    QTest::keyClick(qml.window(), Qt::Key_Space);
    // Space must do what a click does: open the settings, and on the Translation tab.
    EXPECT_TRUE(globalContext.showSettingsSheetInSheet());
    EXPECT_EQ(globalContext.initSettingsTabInSheetTitle(), "Translation");
}
