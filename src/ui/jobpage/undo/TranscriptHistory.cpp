/*
 * Turns changes to a job's transcript into undo steps by comparing a capture taken before a change
 * with one taken after it. record() wraps a single call, while begin() and commit() span a longer
 * edit; both end in push(), which drops a step that changed nothing. While a change runs, m_busy
 * is set, so a change nested in it joins the outer step. undo() and redo() first close what is
 * open, then the stack's command calls back into apply(), which restores the state and saves it.
 */
#include "ui/jobpage/undo/TranscriptHistory.h"

#include "model/ModeContextService.h"
#include "model/TranscriptRestore.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/undo/TranscriptStepCommand.h"

#include <QScopedValueRollback>

#include <algorithm>

#include <utility>

TranscriptHistory::TranscriptHistory(TranscribeJobVM& jobVM, TranscriptRunWatch::Runs runs)
    : QObject(&jobVM), m_jobVM(jobVM)
{
    connect(&m_stack, &QUndoStack::indexChanged, this, &TranscriptHistory::changed);
    connect(&m_stack, &QUndoStack::canUndoChanged, this, &TranscriptHistory::changed);
    connect(&m_stack, &QUndoStack::canRedoChanged, this, &TranscriptHistory::changed);
    auto* watch = new TranscriptRunWatch(jobVM.transcribeJob(), runs, this);
    connect(watch, &TranscriptRunWatch::runChanged, this, [this](const QString& run, bool started) {
        clear(QString("Nothing to undo: the history was cleared when %1 %2.")
                  .arg(run, started ? QStringLiteral("started") : QStringLiteral("ended")));
    });
}

TranscriptHistory* TranscriptHistory::of(const TranscribeJobVM* jobVM)
{
    return jobVM ? jobVM->findChild<TranscriptHistory*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void TranscriptHistory::record(TranscribeJobVM* jobVM, const QString& name, const std::function<void()>& change,
                               const Words& words)
{
    // This returns here because the member function has already run the change; falling through
    // would make it twice.
    if (TranscriptHistory* history = of(jobVM))
        return history->record(name, change, words);
    change();
}

void TranscriptHistory::change(TranscribeJobVM* jobVM, const QString& name, const std::function<void()>& made)
{
    if (TranscriptHistory* history = of(jobVM))
        return history->change(name, made);
    made();
}

// A change made while another is recorded or undone is part of that step. Steps still open (an editor's)
// end before the change and open again after it, so what they change later is a step too.
void TranscriptHistory::record(const QString& name, const std::function<void()>& change, const Words& words)
{
    if (m_busy)
        return change();
    apart(QString(), [&] {
        TranscribeJob* job = m_jobVM.transcribeJob();
        if (!job)
            return change();
        // Captured inside apart(), once the other open steps are pushed, so this step begins where
        // they end.
        const Pending step{name, words, TranscriptState::capture(*job, words)};
        change();
        // Pushed before apart() opens the paused steps again, which keeps the stack in the order
        // the changes happened.
        push(step);
    });
}

void TranscriptHistory::change(const QString& name, const std::function<void()>& made)
{
    if (m_busy)
        return made();
    if (!isOpen(name))
        return record(name, made);
    // Nothing is pushed here: the open step keeps its first capture, and the change shows up in
    // the difference when that step is committed.
    apart(name, made);
}

void TranscriptHistory::apart(const QString& kept, const std::function<void()>& made)
{
    QList<Pending> paused;
    // Going backwards keeps the indexes still to visit valid after takeAt(), and prepend()
    // restores the original order. With A, B and C open and B kept, C is taken, then A, giving A,
    // C; afterwards the open list reads B, A, C.
    for (qsizetype i = m_open.size() - 1; i >= 0; --i)
        if (m_open[i].name != kept)
            paused.prepend(m_open.takeAt(i));
    for (const Pending& step : paused)
        push(step);
    {
        const QScopedValueRollback busy(m_busy, true);
        made();
    }
    // start() takes a fresh capture, so the change just made is not counted again in these steps.
    for (const Pending& step : paused)
        start(step.name, step.words);
}

void TranscriptHistory::begin(const QString& name, const Words& words)
{
    // Ending a step of the same name first keeps names unique here, which isOpen() and commit()
    // rely on, as they look a step up by name alone.
    commit(name);
    start(name, words);
}

bool TranscriptHistory::isOpen(const QString& name) const
{
    return std::any_of(m_open.begin(), m_open.end(), [&](const Pending& step) { return step.name == name; });
}

void TranscriptHistory::start(const QString& name, const Words& words)
{
    if (TranscribeJob* job = m_jobVM.transcribeJob())
        m_open.append(Pending{name, words, TranscriptState::capture(*job, words)});
}

void TranscriptHistory::commit(const QString& name)
{
    for (qsizetype i = 0; i < m_open.size(); ++i)
        if (m_open[i].name == name)
            return push(m_open.takeAt(i));
}

void TranscriptHistory::commitAll()
{
    // The list is emptied before the first push, so a slot called by the stack's signals finds
    // none of these steps open.
    for (const Pending& step : std::exchange(m_open, {}))
        push(step);
}

void TranscriptHistory::push(const Pending& pending)
{
    TranscribeJob* job = m_jobVM.transcribeJob();
    if (!job)
        return;
    // The second capture uses the same words argument as the first, so the two states cover the
    // same ground.
    auto states = TranscriptState::difference(pending.before, TranscriptState::capture(*job, pending.words));
    if (states.first.isEmpty() && states.second.isEmpty())
        return;
    // Otherwise the old reason would come back once this new step is itself undone.
    m_clearedBecause.clear();
    // The stack owns the command, calls its redo() during the push and discards steps that could
    // still be redone. The callback may hold this because the stack is a member and dies with the
    // history.
    m_stack.push(new TranscriptStepCommand(pending.name, std::move(states),
                                           [this](const TranscriptState& state) { apply(state); }));
}

// Steps still open start again from here, so their later changes are steps of the new history.
void TranscriptHistory::clear(const QString& reason)
{
    // start() appends to m_open, so the loop must run over the list taken out of it.
    for (const Pending& step : std::exchange(m_open, {}))
        start(step.name, step.words);
    m_clearedBecause = reason;
    m_stack.clear();
    // Clearing a stack that is already empty emits nothing, yet the reason may have changed.
    emit changed();
}

// An open editor commits first, as a step of its own, so what was typed is what gets undone.
void TranscriptHistory::endEditing()
{
    if (m_jobVM.editingSegment())
        m_jobVM.setEditingSegment(nullptr);
    commitAll();
}

void TranscriptHistory::undo()
{
    endEditing();
    m_stack.undo();
}

void TranscriptHistory::redo()
{
    // If this pushes a step, the stack drops what could be redone and the redo() below does
    // nothing.
    endEditing();
    m_stack.redo();
}

void TranscriptHistory::apply(const TranscriptState& state)
{
    TranscribeJob* job = m_jobVM.transcribeJob();
    if (!job)
        return;
    // Recording code reached during the restore must not push onto the stack while it is running a
    // command.
    const QScopedValueRollback busy(m_busy, true);
    TranscriptRestore::apply(state, *job);
    ModeContextService::saveContext(m_jobVM.modelContext());
    m_jobVM.searchSegments();
}

QString TranscriptHistory::undoText() const
{
    return canUndo() ? QString("Undo %1").arg(m_stack.undoText()) : QStringLiteral("Undo");
}

QString TranscriptHistory::redoText() const
{
    return canRedo() ? QString("Redo %1").arg(m_stack.redoText()) : QStringLiteral("Redo");
}

QString TranscriptHistory::undoReason() const
{
    if (canUndo())
        return {};
    return m_clearedBecause.isEmpty() ? QStringLiteral("Nothing to undo.") : m_clearedBecause;
}

QString TranscriptHistory::redoReason() const
{
    return canRedo() ? QString() : QStringLiteral("Nothing to redo.");
}
