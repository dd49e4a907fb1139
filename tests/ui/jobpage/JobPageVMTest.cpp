// The page's own rules: leaving while a translation runs, the toolbar's search and replace, the Settings
// button, and the current segment id the transcript views mark.
#include "JobPageFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/TranslationVM.h"
#include "ui/jobpage/TranscribeJobViewVM.h"

#include <QPromise>
#include <QSignalSpy>

namespace {

// These tests call the view model directly, with no QML loaded. The three segments are chosen for
// the search: "alpha" stands twice in the first text and once in its translation, while "alphabet"
// holds it only as part of a longer word.
class PageTest : public JobPageFixture {
protected:
    void SetUp() override
    {
        job = makeJob({{"alpha beta ALPHA", 0, 1, "Alpha"}, {"gamma", 1, 2}, {"alphabet", 2, 3}});
        page = openPage(job);
        vm = jobVM(job);
        translation = qobject_cast<TranslationVM*>(page->translationVM());
    }

    void search(const QString& text)
    {
        vm->setSearchKeyword(text);
        // The hits and the counter are looked at only once the event loop has run, so a test
        // should search through this helper and not set the keyword alone.
        QCoreApplication::processEvents();
    }

    TranscribeJob* job = nullptr;
    TranscribeJobViewVM* page = nullptr;
    TranscribeJobVM* vm = nullptr;
    TranslationVM* translation = nullptr;
};

TEST_F(PageTest, BackLeavesAtOnceUnlessATranslationRuns)
{
    QSignalSpy leaving(page, &TranscribeJobViewVM::leaveRequested);
    // A running transcription does not hold the user back; only a running translation does.
    job->setJobStatus(JobStatus::running);
    page->back();
    EXPECT_EQ(leaving.size(), 1);

    translation->setIsTranslating(true);
    // The promise is started and never finished, so its future counts as a running translation for
    // as long as the test needs, and shows whether leaving cancelled it.
    QPromise<void> running;
    running.start();
    translation->setTranslationTask(running.future());
    page->back();
    EXPECT_EQ(leaving.size(), 1);
    EXPECT_TRUE(page->showConfirmExit());
    page->setShowConfirmExit(false); // Cancel
    EXPECT_FALSE(running.future().isCanceled());
    // Asking again raises the question once more; leave() is the confirmed answer, which cancels
    // the task, announces the second departure and takes the question down.
    page->back();
    page->leave();
    EXPECT_EQ(leaving.size(), 2);
    EXPECT_TRUE(running.future().isCanceled());
    EXPECT_FALSE(page->showConfirmExit());
}

// The sheet reads its tab when it opens, so the tab must be in place before the flag turns on.
TEST_F(PageTest, SettingsButtonSetsTheTabBeforeOpeningTheSheet)
{
    // Starts from another tab, so finding "general" later proves that openSettings() set it.
    globalContext.setInitSettingsTab(SettingsTab::about);
    // Sampled inside the signal, since a check after openSettings() returned could not tell which
    // of the two was set first. It stays empty if the signal never comes.
    std::optional<SettingsTab> tabWhenOpened;
    QObject::connect(&globalContext, &GlobalContextVM::showSettingsSheetChanged,
                     [&] { tabWhenOpened = globalContext.initSettingsTab(); });
    page->openSettings();
    EXPECT_TRUE(globalContext.showSettingsSheet());
    EXPECT_EQ(tabWhenOpened, SettingsTab::general);
}

TEST_F(PageTest, CounterAndReturnInTheSearchField)
{
    page->submitSearch(); // nothing to move to
    EXPECT_FALSE(page->showCounter());
    search("alpha");
    ASSERT_TRUE(page->showCounter());
    EXPECT_EQ(page->counterText(), "1 / 3") << "whole words: not the one in \"alphabet\"";
    page->submitSearch();
    EXPECT_EQ(page->counterText(), "2 / 3");
    EXPECT_EQ(vm->searchCurrentSegment(), job->orderedSegments().at(0));
    // From hit 2 the first step goes to 3 and the second wraps round to 1.
    for (int i = 0; i < 2; ++i)
        vm->nextMatch();
    EXPECT_EQ(page->counterText(), "1 / 3");
    search("zzz");
    EXPECT_FALSE(page->showCounter());
    page->submitSearch();
    // -1 is the index when there are no hits, and submitting must leave it so.
    EXPECT_EQ(vm->currentMatchIndex(), -1);
}

TEST_F(PageTest, ClearingTheSearchClosesTheReplaceField)
{
    page->toggleReplace();
    search("alpha");
    ASSERT_TRUE(page->showReplaceField());
    page->clearSearch();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->showReplaceField());
    EXPECT_EQ(vm->searchKeyword(), "");
    EXPECT_FALSE(page->showCounter());
}

TEST_F(PageTest, ReplaceAllWithNothingDeletesEveryHitOnceConfirmed)
{
    search("ALPHA");
    vm->setReplaceText("");
    // An empty replacement only raises the question; the texts change in confirmReplaceAll().
    page->replaceAll();
    ASSERT_TRUE(page->showConfirmReplaceWithNothing());
    EXPECT_EQ(job->orderedSegments().at(2)->text(), "alphabet");
    page->confirmReplaceAll();
    EXPECT_FALSE(page->showConfirmReplaceWithNothing());
    const QList<TranscribeSegment*> segments = job->orderedSegments();
    // "alpha beta ALPHA" loses both hits whatever their case, and the spaces left around "beta" go
    // too. The translation was nothing but a hit, so it ends up empty.
    EXPECT_EQ(segments.at(0)->text(), "beta");
    EXPECT_EQ(segments.at(0)->translatedText(), QString());
    EXPECT_EQ(segments.at(2)->text(), "alphabet");
    EXPECT_FALSE(page->showCounter());
}

TEST_F(PageTest, CurrentSegmentIdFollowsThePlayer)
{
    QSignalSpy changes(page, &TranscribeJobViewVM::currentSegmentIdChanged);
    TranscribeSegment* second = job->orderedSegments().at(1);
    vm->setCurrentSegment(second);
    EXPECT_EQ(page->currentSegmentId(), second->id());
    vm->setSliderCurrentTime(4); // other changes do not announce a new id
    vm->setCurrentSegment(nullptr);
    EXPECT_EQ(page->currentSegmentId(), "");
    // One announcement for the second segment and one for none; the slider's move in between adds
    // nothing.
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(PageTest, ViewsMissingFromTheBuildGiveNoAddress)
{
    EXPECT_EQ(TranscribeJobViewVM::viewUrl("TranscribeJobView"), QUrl("qrc:/qml/jobpage/TranscribeJobView.qml"));
    EXPECT_TRUE(TranscribeJobViewVM::viewUrl("NoSuchView").isEmpty());
}

TEST_F(PageTest, PanelToggleKeepsThePlayer)
{
    // The address is compared after both toggles: hiding the panel must not build a new player,
    // which would lose the playback state.
    QObject* player = page->player();
    page->togglePanel();
    EXPECT_FALSE(page->isRightPanelVisible());
    page->togglePanel();
    EXPECT_TRUE(page->isRightPanelVisible());
    EXPECT_EQ(page->player(), player);
}

} // namespace
