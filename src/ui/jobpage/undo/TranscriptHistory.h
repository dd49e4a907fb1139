#pragma once

#include "model/TranscriptState.h"
#include "ui/jobpage/undo/TranscriptRunWatch.h"

#include <QObject>
#include <QPointer>
#include <QUndoStack>

#include <functional>

class TranscribeJobVM;

// The undo history of one open job's transcript, on a QUndoStack. Every user change is recorded as one
// step: the state of the job's segments and speakers before and after it, cut down to what changed.
// Each step, undo and redo is saved to the store at once. It lives as a child of the job's view model
// while the job page is open, so every editor of the job finds it there; a run on the job clears it.
class TranscriptHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    // "Undo Merge Segments", or "Undo" with nothing to undo.
    Q_PROPERTY(QString undoText READ undoText NOTIFY changed)
    Q_PROPERTY(QString redoText READ redoText NOTIFY changed)
    // Why Undo or Redo is disabled; empty while it is enabled.
    Q_PROPERTY(QString undoReason READ undoReason NOTIFY changed)
    Q_PROPERTY(QString redoReason READ redoReason NOTIFY changed)

public:
    using Words = TranscriptState::Words;

    TranscriptHistory(TranscribeJobVM& jobVM, TranscriptRunWatch::Runs runs);

    // The history of the job's open page; none while no page of the job is open.
    static TranscriptHistory* of(const TranscribeJobVM* jobVM);
    // Makes the change as one step of the job's history, or just makes it when no page is open.
    static void record(TranscribeJobVM* jobVM, const QString& name, const std::function<void()>& change,
                       const Words& words = {});
    // Makes the change as one of the open step's, or just makes it when no page is open.
    static void change(TranscribeJobVM* jobVM, const QString& name, const std::function<void()>& made);

    void record(const QString& name, const std::function<void()>& change, const Words& words = {});
    // For a change that ends later (an editor that stays open): several such steps, each by its name, may be
    // open at once. Each change of one goes through change(), so no other open step takes it in.
    void begin(const QString& name, const Words& words = {});
    // A change of the open step of this name; a step of its own when that step is not open.
    void change(const QString& name, const std::function<void()>& made);
    // Ends the open step of this name, if any.
    void commit(const QString& name);
    bool isOpen(const QString& name) const;
    // Drops every step; the reason shows while nothing is left to undo.
    void clear(const QString& reason);

    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();

    bool canUndo() const { return m_stack.canUndo(); }
    bool canRedo() const { return m_stack.canRedo(); }
    QString undoText() const;
    QString redoText() const;
    QString undoReason() const;
    QString redoReason() const;
    const QUndoStack& stack() const { return m_stack; }

signals:
    void changed();

private:
    struct Pending {
        QString name;
        Words words;
        TranscriptState before;
    };

    // Opens a step from the state now.
    void start(const QString& name, const Words& words);
    void push(const Pending& pending);
    // Runs the change with every open step but `kept` ended before it and opened again after it.
    void apart(const QString& kept, const std::function<void()>& made);
    void commitAll();
    void apply(const TranscriptState& state);
    void endEditing();

    TranscribeJobVM& m_jobVM;
    QUndoStack m_stack;
    QList<Pending> m_open;
    QString m_clearedBecause;
    bool m_busy = false;
};
