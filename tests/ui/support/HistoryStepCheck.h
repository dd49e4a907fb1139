#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class TranscriptHistory;

// Makes the change on a job with an empty history and checks that it is one step named undoText whose
// undo brings back what the store held before and whose redo brings back what it held after.
void expectOneUndoableStep(TranscriptHistory& history, const std::function<std::vector<std::string>()>& stored,
                           const std::function<void()>& change, const QString& undoText);
