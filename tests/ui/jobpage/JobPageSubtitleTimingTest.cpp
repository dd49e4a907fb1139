// The job page's subtitle tools driven as a person does, through the Subtitles menu and its sheet: each is
// one step of the page's history, compared field by field in the store after its undo and redo; a refusal
// says why and leaves the store and the history as they were.
#include "PageHistoryFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleRuleSettings.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QQuickItem>
#include <QTest>

namespace {

using Stored = std::vector<std::string>;

class PageSubtitleTimingTest : public PageHistoryFixture {
protected:
    // The first cue ends where the second starts; the last is too long for two lines of 42 characters.
    void SetUp() override
    {
        TranscribeJob* made = makeJob({{"Alpha and beta.", 1, 3},
                                       {"Bravo two.", 3, 5},
                                       {"This sentence is long enough for a line, and here is some more of it. "
                                        "A second one follows it here.",
                                        6, 12.5}});
        made->setJobStatus(JobStatus::completed);
        for (TranscribeSegment* segment : made->orderedSegments()) {
            const QStringList words = segment->text().split(' ');
            for (qsizetype i = 0; i < words.size(); ++i)
                new TranscribeWord(segment, segment->start() + 0.3f * float(i),
                                   segment->start() + 0.3f * float(i) + 0.2f, " " + words[i], 0.9f, i);
        }
        ASSERT_FALSE(onboarding.context->save());
        show(made);
    }

    void openMenuItem(const QString& entry)
    {
        qml.click(item("subtitles-menu-button"));
        qml.render();
        qml.click(item(entry));
        qml.render();
    }
    void shiftInSheet(const QString& milliseconds, const QString& button)
    {
        openMenuItem("shift-times-item");
        QQuickItem* field = item("shift-field");
        qml.click(field);
        QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
        type(milliseconds);
        qml.click(item(button));
        qml.render();
    }
    QString summary() const { return item("subtitle-timing-summary-text")->property("text").toString(); }
    QList<float> starts() const
    {
        QList<float> times;
        for (const TranscribeSegment* segment : job->orderedSegments())
            times.append(segment->start());
        return times;
    }
};

TEST_F(PageSubtitleTimingTest, FixTimingIsOneStepWithItsSummary)
{
    const Stored before = stored();
    openMenuItem("fix-timing-item");
    const Stored after = stored();
    EXPECT_EQ(texts(), (QStringList{"Alpha and beta.", "Bravo two.",
                                    "This sentence is long enough for a line, and here is some more of it.",
                                    "A second one follows it here."}));
    EXPECT_NEAR(job->orderedSegments().first()->end(), 2.92, 1e-5) << "the gap before the next cue";
    EXPECT_EQ(summary(), "Split 1 cue and trimmed 1 end. Every cue meets the rules.");
    EXPECT_EQ(history->undoText(), "Undo Fix Timing");

    undo();
    EXPECT_EQ(stored(), before);
    redo();
    EXPECT_EQ(stored(), after);
}

TEST_F(PageSubtitleTimingTest, AShiftFromTheCurrentSegmentMovesOnlyThoseAfterIt)
{
    const Stored before = stored();
    jobVM(job)->setCurrentSegment(job->orderedSegments().at(1));
    shiftInSheet("500", "shift-from-current");
    EXPECT_EQ(starts(), (QList<float>{1, 3.5, 6.5}));
    EXPECT_EQ(summary(), "Shifted the times from the current segment on by 500 ms.");
    const Stored after = stored();
    EXPECT_NE(after, before);

    undo();
    EXPECT_EQ(stored(), before);
    redo();
    EXPECT_EQ(stored(), after);
}

TEST_F(PageSubtitleTimingTest, AShiftBeforeTheStartIsRefusedWithTheReason)
{
    const Stored before = stored();
    shiftInSheet("-5000", "shift-all");
    EXPECT_EQ(summary(), "Shifting by -5.000 s would move the cue at 00:01,000 before the start of the media.");
    EXPECT_TRUE(item("subtitle-timing-summary")->isVisible());
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(history->canUndo()) << "a refusal is no step";
}

TEST_F(PageSubtitleTimingTest, AFrameRateChangeScalesEveryTime)
{
    const Stored before = stored();
    openMenuItem("shift-times-item");
    item("from-rate")->setProperty("currentIndex", 2);
    item("to-rate")->setProperty("currentIndex", 1);
    qml.click(item("change-rate"));
    qml.render();
    EXPECT_EQ(summary(), "Changed every time from 25 to 24 fps.");
    const QList<float> scaled = starts();
    ASSERT_EQ(scaled.size(), 3);
    EXPECT_FLOAT_EQ(scaled[0], 1 * 25.0f / 24);
    EXPECT_FLOAT_EQ(scaled[2], 6 * 25.0f / 24);

    undo();
    EXPECT_EQ(stored(), before);
}

// Each row shows its characters a second; a row breaking a rule shows them in another colour and names the
// rule; a fix of the row after it clears the mark of the row before (the gap is between them).
TEST_F(PageSubtitleTimingTest, RowsShowTheirReadingSpeedAndTheRulesTheyBreak)
{
    const auto label = [this](int index) { return itemIn(row(index), "cps-label"); };
    EXPECT_EQ(label(0)->property("text").toString(), "7.5 cps");
    EXPECT_EQ(row(0)->property("brokenRules").toString(), "Gap: 0.00 s to the next cue, less than 0.08 s.");
    EXPECT_EQ(row(1)->property("brokenRules").toString(), "");
    EXPECT_EQ(row(2)->property("brokenRules").toString(), "Lines: needs 3 lines of 42 characters, more than 2.");
    EXPECT_NE(label(0)->property("color"), label(1)->property("color")) << "the warning colour";

    jobVM(job)->setCurrentSegment(job->orderedSegments().at(1));
    shiftInSheet("100", "shift-from-current");
    EXPECT_EQ(row(0)->property("brokenRules").toString(), "") << "the next cue now starts 100 ms later";
    EXPECT_EQ(label(0)->property("color"), label(1)->property("color"));
}

// A rule changed in the settings marks the open page's rows at once.
TEST_F(PageSubtitleTimingTest, ARuleSavedInTheSettingsRemarksTheRows)
{
    EXPECT_EQ(row(1)->property("brokenRules").toString(), "");
    SubtitleRules rules;
    rules.maxCharactersPerSecond = 5;
    rules.minGap = 0;
    SubtitleRuleSettings::save(rules);
    qml.render();
    EXPECT_EQ(row(0)->property("brokenRules").toString(), "Reading speed: 7.5 characters a second, more than 5.");
    EXPECT_EQ(row(1)->property("brokenRules").toString(), "");
    // The settings file is the program's: the tests after this one find the defaults again.
    SubtitleRuleSettings::save(SubtitleRules{});
}

} // namespace
