#include "ui/jobpage/undo/TranscriptHistory.h"

#include "model/ModeContextService.h"
#include "model/TranscriptRestore.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/undo/TranscriptStepCommand.h"

#include <QScopedValueRollback>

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
    if (TranscriptHistory* history = of(jobVM))
        return history->record(name, change, words);
    change();
}

// A change made while another is recorded or undone is part of that step. A step still open (the times
// editor's) ends before the change and opens again after it, so what it changes later is a step too.
void TranscriptHistory::record(const QString& name, const std::function<void()>& change, const Words& words)
{
    if (m_busy)
        return change();
    const std::optional<Pending> open = m_pending;
    begin(name, words);
    {
        const QScopedValueRollback busy(m_busy, true);
        change();
    }
    commit();
    if (open)
        start(open->name, open->words);
}

void TranscriptHistory::begin(const QString& name, const Words& words)
{
    commit();
    start(name, words);
}

void TranscriptHistory::start(const QString& name, const Words& words)
{
    if (TranscribeJob* job = m_jobVM.transcribeJob())
        m_pending = Pending{name, words, TranscriptState::capture(*job, words)};
}

void TranscriptHistory::commit()
{
    TranscribeJob* job = m_jobVM.transcribeJob();
    if (!m_pending || !job)
        return m_pending.reset();
    const Pending pending = *std::exchange(m_pending, std::nullopt);
    auto states = TranscriptState::difference(pending.before, TranscriptState::capture(*job, pending.words));
    if (states.first.isEmpty() && states.second.isEmpty())
        return;
    m_clearedBecause.clear();
    m_stack.push(new TranscriptStepCommand(pending.name, std::move(states),
                                           [this](const TranscriptState& state) { apply(state); }));
}

// A step still open starts again from here, so its later changes are a step of the new history.
void TranscriptHistory::clear(const QString& reason)
{
    if (const std::optional<Pending> open = std::exchange(m_pending, std::nullopt))
        start(open->name, open->words);
    m_clearedBecause = reason;
    m_stack.clear();
    emit changed();
}

// An open editor commits first, as a step of its own, so what was typed is what gets undone.
void TranscriptHistory::endEditing()
{
    if (m_jobVM.editingSegment())
        m_jobVM.setEditingSegment(nullptr);
    commit();
}

void TranscriptHistory::undo()
{
    endEditing();
    m_stack.undo();
}

void TranscriptHistory::redo()
{
    endEditing();
    m_stack.redo();
}

void TranscriptHistory::apply(const TranscriptState& state)
{
    TranscribeJob* job = m_jobVM.transcribeJob();
    if (!job)
        return;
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
