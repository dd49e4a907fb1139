// Undo and redo as a person reaches them on the job page at the default window size: the keys, the Edit
// menu's named items and the toolbar buttons, with a text field's own typing undone first; and Replace All
// with nothing, which asks first.
#include "PageHistoryFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QQuickWindow>
#include <QTest>

namespace {

class PageHistoryTest : public PageHistoryFixture {
protected:
    void SetUp() override { show(makeJob({{"Alpha and beta", 1, 3}, {"Bravo", 3, 5}, {"Charlie", 6, 8}})); }

    // Replace All from the search bar, typed and clicked; the replace field keeps the focus.
    void replaceAll(const QString& keyword, const QString& replacement)
    {
        qml.click(item("search-field"));
        type(keyword);
        qml.processEvents();
        qml.click(item("toggle-replace"));
        qml.render();
        qml.click(item("replace-field"));
        type(replacement);
        qml.click(item("replace-all"));
        qml.processEvents();
    }
    void deleteRow(int index)
    {
        QQuickItem* background = itemIn(row(index), "row-background");
        QTest::mouseClick(qml.window(), Qt::RightButton, Qt::NoModifier,
                          background->mapToScene(QPointF(background->width() / 2, background->height() / 2)).toPoint());
        qml.render();
        qml.click(item("menu-delete"));
        qml.render();
        qml.click(item("confirm-delete"));
        qml.processEvents();
    }
    QPointF place(const char* name) { return item(name)->mapToScene(QPointF(0, 0)); }
};

// The replace field keeps the focus after Replace All; what it holds was typed before the step, so the
// keys take back the step and leave the field as it is.
TEST_F(PageHistoryTest, ReplaceAllIsOneStepTheKeysTakeBackFromTheReplaceField)
{
    const std::vector<std::string> before = stored();
    qml.click(item("toggle-replace"));
    qml.render();
    qml.click(item("whole-words"));
    qml.click(item("toggle-replace"));
    replaceAll("a", "4");
    const std::vector<std::string> after = stored();
    ASSERT_EQ(texts(), (QStringList{"4lph4 4nd bet4", "Br4vo", "Ch4rlie"}));
    EXPECT_EQ(history->stack().count(), 1);
    ASSERT_TRUE(item("replace-field")->hasActiveFocus());

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), (QStringList{"Alpha and beta", "Bravo", "Charlie"}));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(jobVM(job)->totalMatches(), 6) << "the search counter follows the undo";
    EXPECT_EQ(item("replace-field")->property("text").toString(), "4");

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(), after);
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(stored(), after);
    EXPECT_EQ(item("replace-field")->property("text").toString(), "4");
}

// The search bar used and closed keeps the focus in its field, which has nothing of its own to undo
// since the deletion: the keys reach the transcript, as the Edit menu does.
TEST_F(PageHistoryTest, TheKeysReachTheTranscriptFromAClosedSearchBar)
{
    const std::vector<std::string> before = stored();
    qml.click(item("search-field"));
    type("Bravo");
    qml.processEvents();
    qml.click(item("clear-search"));
    deleteRow(1);
    const std::vector<std::string> deleted = stored();
    ASSERT_EQ(texts(), (QStringList{"Alpha and beta", "Charlie"}));
    qml.click(item("search-field"));
    ASSERT_TRUE(item("search-field")->hasActiveFocus());

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(), before);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(), deleted);
}

// Typing after the last change is the latest change: the field undoes it first, then the transcript's
// step comes back with the next key, and redo goes the other way.
TEST_F(PageHistoryTest, AFieldUndoesItsOwnTypingBeforeTheTranscript)
{
    const std::vector<std::string> before = stored();
    replaceAll("Bravo", "Delta");
    const std::vector<std::string> after = stored();
    qml.click(item("search-field"));
    QTest::keyClick(qml.window(), Qt::Key_A, Qt::ControlModifier);
    type("x");
    ASSERT_EQ(jobVM(job)->searchKeyword(), "x");

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(jobVM(job)->searchKeyword(), "Bravo");
    EXPECT_EQ(stored(), after);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(jobVM(job)->searchKeyword(), "Bravo");
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(), after);
}

// With an empty Replace field, Replace All would delete every match: it asks, from the button and from
// Return in the field, and only Delete Matches changes the transcript.
TEST_F(PageHistoryTest, ReplaceAllWithNothingAsksFirst)
{
    const std::vector<std::string> before = stored();
    const auto dialog = [this] { return qml.findObject("replace-with-nothing"); };
    replaceAll("beta", "");
    qml.render();
    ASSERT_TRUE(dialog()->property("visible").toBool());
    EXPECT_EQ(item("replace-with-nothing-detail")->property("text").toString(),
              "Every “beta” is deleted from the transcript (1 match). Undo brings them back.");
    EXPECT_EQ(stored(), before);

    qml.click(item("replace-with-nothing-cancel"));
    qml.render();
    EXPECT_FALSE(dialog()->property("visible").toBool());
    EXPECT_EQ(stored(), before);

    qml.click(item("replace-field"));
    key(Qt::Key_Return, Qt::NoModifier);
    qml.render();
    ASSERT_TRUE(dialog()->property("visible").toBool());
    QTest::keyClick(qml.window(), Qt::Key_Escape);
    qml.render();
    EXPECT_FALSE(dialog()->property("visible").toBool());
    EXPECT_EQ(stored(), before);

    qml.click(item("replace-all"));
    qml.render();
    qml.click(item("replace-with-nothing-confirm"));
    qml.render();
    EXPECT_FALSE(dialog()->property("visible").toBool());
    EXPECT_EQ(texts(), (QStringList{"Alpha and", "Bravo", "Charlie"}));
    EXPECT_EQ(history->undoText(), "Undo Replace All");
}

// The count appears as the keyword is typed; the fields and Replace All stay where they were drawn.
TEST_F(PageHistoryTest, TheMatchCountMovesNoControlOfTheBar)
{
    qml.click(item("toggle-replace"));
    qml.render();
    qml.click(item("whole-words"));
    const char* controls[] = {"search-field", "replace-field", "replace-all", "export-button"};
    std::vector<QPointF> places;
    for (const char* name : controls)
        places.push_back(place(name));
    qml.click(item("search-field"));
    type("a");
    qml.render();
    ASSERT_TRUE(item("match-counter")->isVisible());
    ASSERT_EQ(item("match-counter")->property("text").toString(), "1 / 6");
    for (std::size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(place(controls[i]), places[i]) << controls[i];
    const QRectF count = item("match-counter")->mapRectToScene(QRectF(0, 0, item("match-counter")->width(), 1));
    EXPECT_LE(count.right(), place("previous-match").x()) << "the count is not drawn under its arrows";
}

TEST_F(PageHistoryTest, TheEditMenuNamesTheStepsAndSaysWhyItIsDisabled)
{
    qml.click(item("edit-menu-button"));
    qml.render();
    EXPECT_FALSE(item("undo-item")->isEnabled());
    EXPECT_EQ(item("undo-item-reason")->property("text").toString(), "Nothing to undo.");
    EXPECT_TRUE(item("undo-item-reason")->isVisible());
    QTest::keyClick(qml.window(), Qt::Key_Escape);

    replaceAll("beta", "gamma");
    leaveTextFields();
    qml.click(item("edit-menu-button"));
    qml.render();
    QQuickItem* undo = item("undo-item");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->property("text").toString(), "Undo Replace All");
    EXPECT_FALSE(item("undo-item-reason")->isVisible());
    qml.click(undo);
    EXPECT_EQ(texts().first(), "Alpha and beta");

    qml.click(item("edit-menu-button"));
    qml.render();
    EXPECT_EQ(item("redo-item")->property("text").toString(), "Redo Replace All");
    qml.click(item("redo-item"));
    EXPECT_EQ(texts().first(), "Alpha and gamma");
}

// At 1200 wide the buttons fit in the toolbar beside everything it held before.
TEST_F(PageHistoryTest, TheToolbarButtonsFitAndUndoAndRedo)
{
    for (const char* name : {"undo-button", "redo-button", "edit-menu-button", "panel-toggle"}) {
        QQuickItem* shown = item(name);
        const QRectF box = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        EXPECT_TRUE(shown->isVisible()) << name;
        EXPECT_GE(box.left(), 0) << name;
        EXPECT_LE(box.right(), 1200) << name;
    }
    EXPECT_FALSE(item("undo-button")->isEnabled());
    replaceAll("Bravo", "Delta");
    leaveTextFields();
    qml.render();
    ASSERT_TRUE(item("undo-button")->isEnabled());
    qml.click(item("undo-button"));
    EXPECT_EQ(texts().at(1), "Bravo");
    qml.render();
    qml.click(item("redo-button"));
    EXPECT_EQ(texts().at(1), "Delta");
}

// The player's line for the current segment shows the text an undo brings back, at once.
TEST_F(PageHistoryTest, ThePlayersSegmentTextFollowsAnUndo)
{
    backend(page)->reportDuration(10);
    player(page)->togglePlayPause();
    backend(page)->clock = 3.9;
    tick();
    player(page)->togglePlayPause();
    ASSERT_EQ(jobVM(job)->currentSegment(), job->orderedSegments().at(1));
    jobVM(job)->setSearchKeyword("Bravo");
    qml.processEvents();
    jobVM(job)->setReplaceText("Delta");
    page->replaceAll();
    leaveTextFields();
    qml.render();
    ASSERT_EQ(item("segment-text")->property("text").toString(), "Delta");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(item("segment-text")->property("text").toString(), "Bravo");
    EXPECT_EQ(page->currentSegmentId(), job->orderedSegments().at(1)->id());
}

} // namespace
