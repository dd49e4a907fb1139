#include "SidePanelFixture.h"

#include "model/JobStatus.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/sidepanel/DisplaySettingsVM.h"

class DisplaySettings : public SidePanelFixture {
protected:
    DisplaySettingsVM tab{services()};
    TranscribeJobVM& jobVM = *services().jobVM;
};

TEST_F(DisplaySettings, EachChangeOfAShownFieldSavesOnceWhoeverMakesIt)
{
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"title", [this] { job->setTitle("Renamed"); }},
        {"displayMode", [this] { tab.setDisplayModeIndex(1); }},
        {"fontSize", [this] { tab.setFontSize(17); }},
        {"showTimestamps", [this] { job->setShowTimestamps(false); }},
        {"showMilliseconds", [this] { job->setShowMilliseconds(true); }},
        {"showVideoSubtitle", [this] { job->setShowVideoSubtitle(false); }},
        {"autoScroll", [this] { job->setAutoScroll(false); }},
        {"showFavOnly", [this] { job->setShowFavOnly(true); }},
    };
    for (const auto& [field, edit] : edits) {
        const int before = saves;
        edit();
        EXPECT_EQ(saves, before + 1) << field;
    }
    const int before = saves;
    job->setNotes("not this tab's field");
    job->setShowFavOnly(true);
    EXPECT_EQ(saves, before);
    EXPECT_EQ(job->displayMode(), ScriptDisplayMode::text);
}

TEST_F(DisplaySettings, TypingANameSavesOncePerKeystrokeAndAnEmptyNameIsKept)
{
    job->setTitle("");
    saves = 0;
    QString typed;
    for (const QChar c : QStringLiteral("Notes")) {
        typed += c;
        job->setTitle(typed);
    }
    EXPECT_EQ(saves, 5);
    job->setTitle("");
    EXPECT_EQ(saves, 6);
    EXPECT_EQ(job->title(), "");
}

TEST_F(DisplaySettings, SwitchingSubtitlesOnAsksForTheCurrentSegment)
{
    job->setShowVideoSubtitle(false);
    EXPECT_FALSE(jobVM.backToCurrentSegment()) << "switching off moves nothing";
    job->setShowVideoSubtitle(true);
    EXPECT_TRUE(jobVM.backToCurrentSegment());
    jobVM.setBackToCurrentSegment(false);
    job->setAutoScroll(false);
    EXPECT_FALSE(jobVM.backToCurrentSegment());
}

TEST_F(DisplaySettings, TheFontSliderStoresWholeSizesWithinItsRange)
{
    const std::pair<double, qint64> cases[] = {{12.4, 12}, {13.5, 14}, {18.49, 18}, {18.5, 19}, {30, 19}, {3, 12}};
    for (const auto& [slider, stored] : cases) {
        tab.setFontSize(slider);
        EXPECT_EQ(job->fontSize(), stored) << slider;
    }
    const int before = saves;
    tab.setFontSize(12.2);
    EXPECT_EQ(saves, before) << "a slider position that rounds to the stored size saves nothing";
}
