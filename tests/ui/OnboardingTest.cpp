/*
 * Follows the first launch from the gate that opens the onboarding sheet, through cards built from
 * the rows of three model catalogues, to a finished download becoming the default model. The gate
 * waits on a fake clock. Downloads stay in the fixture's pending list until a test ends them,
 * oldest first, so the states in between can be checked. Completion is kept in QSettings and the
 * default model by a delayed save, and tests read both back as a later launch would.
 */
#include "OnboardingFixture.h"

#include "ui/shell/OnboardingCard.h"
#include "ui/shell/OnboardingVM.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class OnboardingTest : public ::testing::Test, protected OnboardingFixture {
protected:
    // Lists the cards in display order and marks the demo card, which can otherwise carry the same
    // title as the normal card of its row.
    QStringList titles(const OnboardingVM& onboarding) const
    {
        QStringList result;
        for (const OnboardingCard* card : onboarding.cards())
            result << card->title() + (card->isTiny() ? " (demo)" : "");
        return result;
    }
};

} // namespace

TEST_F(OnboardingTest, FirstLaunchWithEmptyCataloguesOpensTheSheetAfterOneSecond)
{
    gate->start();
    // One millisecond short of the delay, so the pair of checks pins it to exactly one second.
    clock.advance(999ms);
    EXPECT_FALSE(gate->showOnboarding());
    clock.advance(1ms);
    EXPECT_TRUE(gate->showOnboarding());

    // Closing it in any way records the flag, and the next launch's gate stays closed.
    gate->makeOnboarding()->closeOnboarding();
    EXPECT_FALSE(gate->showOnboarding());
    EXPECT_TRUE(QSettings().value("hasCompletedOnboarding").toBool());
    OnboardingGate nextLaunch(*sottovox, *marlowave, *whisperCpp, *settings, *this, clock);
    nextLaunch.start();
    // Five seconds is well past the delay, so the gate is closed because of the flag and not
    // because it is still waiting.
    clock.advance(5s);
    EXPECT_FALSE(nextLaunch.showOnboarding());
}

TEST_F(OnboardingTest, GateStaysClosedAfterOnboardingOrWithAModelOnDisk)
{
    struct Case {
        const char* name;
        bool completed;
        bool whisperOnDisk;
        bool parakeetOnDisk;
        bool whisperCppOnDisk;
        bool opens;
    };
    // Each condition is set alone against the first row, where nothing is set and the gate opens;
    // any single one is enough to keep it closed.
    const Case cases[] = {
        {"nothing on disk", false, false, false, false, true},
        {"completed before", true, false, false, false, false},
        {"Parakeet model on disk", false, false, true, false, false},
        {"Whisper model on disk", false, true, false, false, false},
        {"whisper.cpp model on disk", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QSettings outlives a pass of the loop, so the flag of the "completed before" case would
        // otherwise close the gate for the cases after it.
        QSettings().remove("hasCompletedOnboarding");
        if (c.completed)
            QSettings().setValue("hasCompletedOnboarding", true);
        sottovox->setModels({row("base", ModelType::whisper, true), row("tiny", ModelType::whisper, false, c.whisperOnDisk)});
        marlowave->setModels({row("v3", ModelType::marlowave, true, c.parakeetOnDisk)});
        // The last row is marked rather than the first, so a gate that looked only at the head of
        // the catalogue would fail here.
        whisperCpp->models().last()->setIsDownloaded(c.whisperCppOnDisk);
        // Each case gets its own gate, started after the catalogues and the flag are in place, as
        // a launch would find them.
        OnboardingGate launch(*sottovox, *marlowave, *whisperCpp, *settings, *this, clock);
        launch.start();
        clock.advance(1s);
        EXPECT_EQ(launch.showOnboarding(), c.opens);
        // A model found on disk does not count as finishing onboarding.
        EXPECT_EQ(QSettings().value("hasCompletedOnboarding", false).toBool(), c.completed);
    }
}

TEST_F(OnboardingTest, CardsPutTheDemoModelFirstThenRecommendedRows)
{
    SottovoxModel* tiny = row("tiny", ModelType::whisper, true);
    sottovox->setModels({row("base", ModelType::whisper), tiny, row("large", ModelType::whisper, true)});
    marlowave->setModels({row("v3", ModelType::marlowave, true), row("v2", ModelType::marlowave)});
    OnboardingVM* onboarding = gate->makeOnboarding();
    // The recommended tiny row shows twice: as the demo card and as a normal card. Every whisper.cpp row
    // follows, recommended or not, since that is the engine that runs here.
    const QStringList whisperCppRows = {"Whisper Large V3", "Distil Large V3", "Distil Large V3.5"};
    EXPECT_EQ(titles(*onboarding),
        QStringList({"Whisper TINY (demo)", "Whisper TINY", "Whisper LARGE", "Parakeet V3"}) + whisperCppRows);

    // Without a tiny row there is no demo card, and base appears now because it is recommended.
    // The same onboarding object gives the new list, so cards follow the catalogues and must be
    // fetched again after setModels.
    sottovox->setModels({row("base", ModelType::whisper, true)});
    EXPECT_EQ(titles(*onboarding), QStringList({"Whisper BASE", "Parakeet V3"}) + whisperCppRows);
    onboarding->selectInitialModel();
    // Recommended cards are present, but with no model on disk and no demo model nothing is chosen
    // for the user.
    EXPECT_EQ(onboarding->selectedModel(), nullptr);
}

TEST_F(OnboardingTest, ACardNamesItsFamilyOnce)
{
    struct Case {
        const char* name;
        ModelType engine;
        const char* title;
    };
    // The family word is put in front unless the name already starts with it as a whole word in
    // any case. So "V3" becomes "Parakeet V3" and "whisper tiny" stays as it is, while
    // "Parakeetish" still gets the prefix because it only begins with the same letters. The
    // whisper.cpp name is left without one.
    const Case cases[] = {
        {"Parakeet V3", ModelType::marlowave, "Parakeet V3"},
        {"V3", ModelType::marlowave, "Parakeet V3"},
        {"Tiny", ModelType::whisper, "Whisper Tiny"},
        {"whisper tiny", ModelType::whisper, "whisper tiny"},
        {"Parakeetish", ModelType::marlowave, "Parakeet Parakeetish"},
        {"Distil Large V3", ModelType::whisperCpp, "Distil Large V3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SottovoxModel model("id", c.name, "76 MB", QString(), "id.bin", false, std::nullopt, c.engine, false, true);
        EXPECT_EQ(OnboardingCard(model, c.engine, false).title(), c.title);
    }
}

TEST_F(OnboardingTest, InitialSelectionPrefersAModelOnDiskOverTheDemoModel)
{
    SottovoxModel* tiny = row("tiny", ModelType::whisper);
    sottovox->setModels({tiny});
    OnboardingVM* onboarding = gate->makeOnboarding();
    onboarding->selectInitialModel();
    // Nothing is on disk yet, so the demo model is the choice.
    EXPECT_EQ(onboarding->selectedModel(), tiny);
    EXPECT_FALSE(onboarding->anyDownloaded());

    SottovoxModel* parakeet = row("v3", ModelType::marlowave, true, true);
    marlowave->setModels({parakeet});
    // Selecting again replaces the earlier choice of the demo model, now that a model is on disk.
    onboarding->selectInitialModel();
    EXPECT_EQ(onboarding->selectedModel(), parakeet);
    EXPECT_TRUE(onboarding->anyDownloaded());
    EXPECT_EQ(onboarding->cards()[1]->control(), "downloaded");
}

TEST_F(OnboardingTest, DownloadControlFollowsTheRowAndTheSelection)
{
    SottovoxModel* tiny = row("tiny", ModelType::whisper);
    SottovoxModel* large = row("large", ModelType::whisper, true);
    sottovox->setModels({tiny, large});
    OnboardingVM* onboarding = gate->makeOnboarding();
    // Tiny is not recommended, so it has only its demo card and large comes second. The card
    // pointers stay usable below because only the rows' states change, not the catalogues.
    OnboardingCard* tinyCard = onboarding->cards()[0];
    OnboardingCard* largeCard = onboarding->cards()[1];

    onboarding->startModelDownload(tinyCard);
    // A progress of exactly 0 is "preparing" on the chosen row only.
    EXPECT_EQ(tinyCard->control(), "preparing");
    EXPECT_EQ(largeCard->control(), "download");
    // The percentage is cut, not rounded: 0.999 shows as 99%, so 100% does not appear before the
    // download is complete.
    tiny->setProgress(0.999);
    EXPECT_EQ(tinyCard->control(), "progress");
    EXPECT_EQ(tinyCard->percentText(), "99%");

    // The first download's end clears "preparing" from the second one too.
    onboarding->startModelDownload(largeCard);
    EXPECT_EQ(onboarding->selectedModel(), large);
    EXPECT_EQ(largeCard->control(), "preparing");
    // Ends the older download, tiny's, while large's is still pending.
    finishDownload(true);
    EXPECT_FALSE(onboarding->isDownloading());
    EXPECT_EQ(largeCard->control(), "download");
    EXPECT_EQ(tinyCard->control(), "downloaded");
}

TEST_F(OnboardingTest, ASuccessfulDownloadBecomesTheDefaultModelEvenAfterTheSheetCloses)
{
    SottovoxModel* tiny = row("tiny", ModelType::whisper);
    SottovoxModel* parakeet = row("parakeet-v3", ModelType::marlowave, true);
    sottovox->setModels({tiny});
    marlowave->setModels({parakeet});
    // A saved default that differs from both downloads, so the checks can tell an untouched
    // setting from a changed one.
    settings->setDefaultModelID("base");
    settings->save();
    OnboardingVM* onboarding = gate->makeOnboarding();

    onboarding->startModelDownload(onboarding->cards()[0]);
    // A failed download leaves the default alone and puts the card back to "download", from where
    // it can be started again.
    finishDownload(false);
    EXPECT_EQ(settings->defaultModelID(), "base");
    EXPECT_EQ(onboarding->cards()[0]->control(), "download");

    onboarding->startModelDownload(onboarding->cards()[0]);
    // Two downloads now overlap, with tiny's first in the list and parakeet's last.
    onboarding->startModelDownload(onboarding->cards()[1]);
    EXPECT_EQ(pending.back().engine, ModelType::marlowave);
    // Closed before either download ends, so setting the default must not depend on the sheet
    // being open.
    onboarding->closeOnboarding();
    finishDownload(true);
    finishDownload(true);
    // The later success wins, and the debounced save stores it.
    EXPECT_EQ(settings->defaultModelID(), "parakeet-v3");
    // The save waits for a pause in changes; moving the clock on lets it run. The second settings
    // object then shows what was stored, not what the first one holds in memory.
    clock.advance(400ms);
    SystemSettingVM reloaded(*context, clock);
    EXPECT_EQ(reloaded.defaultModelID(), "parakeet-v3");
}

TEST_F(OnboardingTest, WhisperCppRowsAreOfferedDownloadedCancelledAndChosenLikeTheOthers)
{
    SottovoxModel* tiny = row("tiny", ModelType::whisper);
    sottovox->setModels({tiny});
    OnboardingVM* onboarding = gate->makeOnboarding();
    const QList<OnboardingCard*> cards = onboarding->cards();
    // One demo card for tiny and the three whisper.cpp rows; the Parakeet catalogue is empty here.
    ASSERT_EQ(cards.size(), 4);
    OnboardingCard* largeV3 = cards[1];
    EXPECT_EQ(largeV3->row(), whisperCpp->models().first());
    EXPECT_EQ(largeV3->engine(), ModelType::whisperCpp);
    EXPECT_EQ(largeV3->control(), "download");
    EXPECT_FALSE(largeV3->recommended()) << "no \"Recommended\" label on rows the catalogue does not recommend";

    onboarding->startModelDownload(largeV3);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.back().engine, ModelType::whisperCpp);
    EXPECT_EQ(largeV3->control(), "preparing");
    onboarding->cancelModelDownload(largeV3);
    ASSERT_EQ(cancelled.size(), 1u);
    // Cancelling passes on the row together with its engine, which tells the catalogues apart.
    EXPECT_EQ(cancelled.back(), std::make_pair(largeV3->row(), ModelType::whisperCpp));
    // A cancelled download still ends through the same callback, reported as not successful.
    finishDownload(false);
    EXPECT_EQ(largeV3->control(), "download");
    EXPECT_FALSE(onboarding->anyDownloaded());

    onboarding->startModelDownload(largeV3);
    finishDownload(true);
    // The default is stored by the row's id, not by the title on its card.
    EXPECT_EQ(settings->defaultModelID(), "whisper_cpp_large_v3");
    EXPECT_TRUE(onboarding->anyDownloaded());
    EXPECT_EQ(largeV3->control(), "downloaded");
    onboarding->selectInitialModel();
    EXPECT_EQ(onboarding->selectedModel(), largeV3->row()) << "a model on disk is chosen over the demo model";
}

// Cards a user could mistake, or could never fill, say so; a finished download reads as downloaded even
// when its catalogue leaves the bar full.
TEST_F(OnboardingTest, CardsNameTheirEngineWhenTitlesClashAndSayWhatCannotBeHad)
{
    SottovoxModel* tiny = row("tiny", ModelType::whisper);
    SottovoxModel* large = row("large_v3", ModelType::whisper, true);
    // Gives this row the title "Whisper Large V3", the same as a whisper.cpp row's, so that two
    // cards clash.
    large->setName("Large V3");
    SottovoxModel* v2 = row("v2", ModelType::marlowave, true);
    v2->setUnavailableReason(QString("no convertible file of it is published"));
    sottovox->setModels({tiny, large});
    marlowave->setModels({v2});
    OnboardingVM* onboarding = gate->makeOnboarding();
    QStringList shown;
    for (const OnboardingCard* card : onboarding->cards())
        shown << card->title() + (card->showsEngine() ? " [" + card->engineName() + "]" : QString());
    // Only the two cards with the same title name their engine. The row that cannot be downloaded
    // is still listed, in its usual place.
    EXPECT_EQ(shown, (QStringList{"Whisper TINY", "Whisper Large V3 [Sottovox]", "Parakeet V2",
                                  "Whisper Large V3 [Whisper.cpp]", "Distil Large V3", "Distil Large V3.5"}))
        << shown.join(" | ").toStdString();

    OnboardingCard* v2Card = onboarding->cards()[2];
    EXPECT_EQ(v2Card->control(), "unavailable");
    EXPECT_EQ(v2Card->unavailableReason(), "no convertible file of it is published");
    onboarding->startModelDownload(v2Card);
    EXPECT_TRUE(pending.empty()) << "no download starts for a row that cannot be had";

    OnboardingCard* largeCard = onboarding->cards()[1];
    onboarding->startModelDownload(largeCard);
    // The card reads the error from its row, so the text has to be there by the time the download
    // ends. The error does not block another try: the control is "download" again.
    large->setDownloadError(QString("Download failed: the hub answered 503"));
    finishDownload(false);
    EXPECT_EQ(largeCard->control(), "download");
    EXPECT_EQ(largeCard->downloadError(), "Download failed: the hub answered 503");

    onboarding->startModelDownload(largeCard);
    // A full bar would otherwise count as a download in progress; the downloaded state has to win
    // over it. The row is set by hand and the callback called directly, which leaves the progress
    // at 1.0.
    large->setProgress(1.0);
    large->setIsDownloaded(true);
    pending.front().finished();
    EXPECT_EQ(largeCard->control(), "downloaded");
}
