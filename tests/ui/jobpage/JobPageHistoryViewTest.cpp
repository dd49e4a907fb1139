// Undo and redo as a person reaches them on the job page at the default window size: the keys, the Edit
// menu's named items and the toolbar buttons, with a text field's own undo left alone.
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
};

TEST_F(PageHistoryTest, ReplaceAllIsOneStepForTheKeysOutsideTextFields)
{
    const std::vector<std::string> before = stored();
    replaceAll("a", "4");
    const std::vector<std::string> after = stored();
    ASSERT_EQ(texts(), (QStringList{"4lph4 4nd bet4", "Br4vo", "Ch4rlie"}));
    EXPECT_EQ(history->stack().count(), 1);

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts().first(), "4lph4 4nd bet4") << "the replace field has the focus and its own undo";

    leaveTextFields();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(texts(), (QStringList{"Alpha and beta", "Bravo", "Charlie"}));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(jobVM(job)->totalMatches(), 6) << "the search counter follows the undo";

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(), after);
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(stored(), after);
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
