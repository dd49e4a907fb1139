/*
 * Compares snapshots of the stored rows taken before and after a change, then walks the history
 * back, forward and back again.
 */
#include "HistoryStepCheck.h"

#include "ui/jobpage/undo/TranscriptHistory.h"

#include <gtest/gtest.h>

void expectOneUndoableStep(TranscriptHistory& history, const std::function<std::vector<std::string>()>& stored,
                           const std::function<void()>& change, const QString& undoText)
{
    const std::vector<std::string> before = stored();
    change();
    const std::vector<std::string> after = stored();
    // Without a difference the undo and redo comparisons would pass while proving nothing.
    ASSERT_NE(after, before) << "the change changed nothing";
    EXPECT_EQ(history.stack().count(), 1);
    EXPECT_EQ(history.undoText(), undoText);

    history.undo();
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(history.redoText(), QString(undoText).replace("Undo", "Redo"));
    history.redo();
    EXPECT_EQ(stored(), after);
    // A second undo shows that the redo left a step that can be undone again.
    history.undo();
    EXPECT_EQ(stored(), before);
}
