#pragma once

#include "model/TranscriptState.h"

#include <QUndoCommand>

#include <functional>

// One step of a job's transcript history: what the step changed, as it was before and after. It is
// pushed once the change is done, so its first redo does nothing.
class TranscriptStepCommand : public QUndoCommand {
public:
    using Apply = std::function<void(const TranscriptState&)>;

    TranscriptStepCommand(const QString& name, std::pair<TranscriptState, TranscriptState> states, Apply apply);

    void undo() override;
    void redo() override;

private:
    TranscriptState m_before;
    TranscriptState m_after;
    Apply m_apply;
    bool m_done = true;
};
