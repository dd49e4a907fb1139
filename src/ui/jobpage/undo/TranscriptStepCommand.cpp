/*
 * Holds both states of one step and hands the matching one to the callback.
 */
#include "ui/jobpage/undo/TranscriptStepCommand.h"

TranscriptStepCommand::TranscriptStepCommand(const QString& name, std::pair<TranscriptState, TranscriptState> states,
                                             Apply apply)
    : QUndoCommand(name), m_before(std::move(states.first)), m_after(std::move(states.second)),
      m_apply(std::move(apply))
{
}

void TranscriptStepCommand::undo()
{
    m_apply(m_before);
    m_done = false;
}

void TranscriptStepCommand::redo()
{
    // False only after undo(), so the redo() made by QUndoStack::push() applies nothing.
    if (!m_done)
        m_apply(m_after);
    m_done = true;
}
