/*
 * Runs a reflow as a loop between two threads. reflow() sets the progress state and calls build(),
 * which copies the words and limits and hands them to a worker. The lines come back on the
 * application object's thread, where a fresh gatherWords() is compared with the copy: a difference
 * leads to another build(), a match goes through write to replaceSegments(). The worker sees only
 * copies, not model objects. One promise is passed along through repeated builds, so the future
 * finishes once, at the end of the run.
 */
#include "processing/SubtitleReflowVM.h"

#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "processing/SubtitlePhraseBuilder.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>

// The job is held by a QPointer, which turns null when the job is destroyed, so code that uses it
// tests it first. The pool is borrowed, not owned.
SubtitleReflowVM::SubtitleReflowVM(ModelContext& modelContext, TranscribeJob* job, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job), m_workers(QThreadPool::globalInstance())
{
}

TranscribeJob* SubtitleReflowVM::transcribeJob() const
{
    return m_job;
}

// build() copies the mode and limits when it starts, so a change made during a run counts only if
// changed words cause another build.
void SubtitleReflowVM::setMode(ReflowMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

// The same limit bounds two measures: non-blank characters in cpl mode, and characters with the
// spaces between words in cues mode.
void SubtitleReflowVM::setMaxCPL(int value)
{
    if (m_maxCPL == value)
        return;
    m_maxCPL = value;
    emit maxCPLChanged();
}

void SubtitleReflowVM::setMaxWPL(int value)
{
    if (m_maxWPL == value)
        return;
    m_maxWPL = value;
    emit maxWPLChanged();
}

void SubtitleReflowVM::setIsProcessing(bool value)
{
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    emit isProcessingChanged();
}

void SubtitleReflowVM::setProgress(double value)
{
    if (m_progress == value)
        return;
    m_progress = value;
    emit progressChanged();
}

void SubtitleReflowVM::setProgressLabel(const QString& value)
{
    if (m_progressLabel == value)
        return;
    m_progressLabel = value;
    emit progressLabelChanged();
}

QFuture<void> SubtitleReflowVM::reflow(Write write)
{
    // QPromise can be moved but not copied, while the callbacks that carry it on need copyable
    // captures, so it is shared by pointer.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> finished = promise->future();
    promise->start();
    setIsProcessing(true);
    setProgress(0);
    setProgressLabel(QStringLiteral("Reflowing subtitles..."));
    build(promise, write ? std::move(write) : [](const std::function<void()>& replace) { replace(); });
    return finished;
}

// The lines are built from the words as they are now. Words changed before the lines come back (by an
// edit or an undo meanwhile) are gathered and built again, so the result never brings back what changed.
void SubtitleReflowVM::build(std::shared_ptr<QPromise<void>> promise, Write write)
{
    const QList<WordData> words = gatherWords();
    // With no job or no words there is nothing to replace: the run ends here, write is not called
    // and the old segments stay.
    if (words.isEmpty()) {
        setIsProcessing(false);
        promise->finish();
        return;
    }
    // Results come back through the application object, which outlives any view model.
    QPointer<SubtitleReflowVM> self(this);
    QObject* mainThread = QCoreApplication::instance();
    m_workers->start([=, mode = m_mode, maxCPL = m_maxCPL, maxWPL = m_maxWPL] {
        // Called on the worker, so it only posts to the main thread. The factor keeps the last
        // tenth for storing the result: half of the phrases handled shows as 0.45.
        const auto report = [=](double fraction) {
            QMetaObject::invokeMethod(mainThread, [=] {
                if (self)
                    self->setProgress(fraction * 0.9);
            }, Qt::QueuedConnection);
        };
        const QList<QList<WordData>> lines = SubtitlePhraseBuilder::reflowPhrases(words, mode, maxCPL, maxWPL, report);
        QMetaObject::invokeMethod(mainThread, [=] {
            if (self && self->gatherWords() != words)
                return self->build(promise, write);
            // replace refers to this callback's captures, so write has to call it before
            // returning. It also has to call it for isProcessing to be cleared, which
            // replaceSegments() does. If the view model is gone, nothing is written but the
            // promise still finishes.
            if (self)
                write([&] { self->replaceSegments(lines); });
            promise->finish();
        }, Qt::QueuedConnection);
    });
}

// Every word of the job's segments in position order, then sorted by start (equal starts keep that order).
QList<SubtitleReflowVM::WordData> SubtitleReflowVM::gatherWords() const
{
    QList<WordData> words;
    if (!m_job)
        return words;
    for (const TranscribeSegment* segment : m_job->orderedSegments())
        for (const TranscribeWord* word : segment->words())
            words.append({word->word(), word->start(), word->end(), word->probability()});
    std::stable_sort(words.begin(), words.end(), [](const WordData& a, const WordData& b) { return a.start < b.start; });
    return words;
}

// The old segments are removed and the new ones inserted before the one save, so both land together.
void SubtitleReflowVM::replaceSegments(const QList<QList<WordData>>& lines)
{
    setProgress(0.9);
    setProgressLabel(QStringLiteral("Updating segments..."));
    if (m_job) {
        // The words in lines are copies, so removing the old segments does not take their text or
        // times away.
        for (TranscribeSegment* segment : m_job->segments())
            m_modelContext.remove(segment);
        m_job->setIsOrdered(false);
        m_job->setOrderedSegmentsCache({});
        qint64 position = 0;
        for (const QList<WordData>& line : lines) {
            QString text;
            for (const WordData& word : line)
                text += word.word;
            // Needs a line with at least one word, which the builder guarantees. Words at 1.0 to
            // 1.4 and 1.5 to 2.0 give a segment from 1.0 to 2.0 with duration 1.0.
            const float start = line.first().start;
            const float end = line.last().end;
            // Only the segment's text is trimmed. The words below keep their leading spaces, so a
            // later reflow can join them again.
            auto* segment = new TranscribeSegment(text.trimmed(), m_job, start, end, end - start, position++);
            for (qsizetype i = 0; i < line.size(); ++i)
                new TranscribeWord(segment, line[i].start, line[i].end, line[i].word, line[i].probability, i);
        }
        ModeContextService::saveContext(m_modelContext);
        m_job->orderedSegments();
    }
    setProgressLabel(QStringLiteral("Reflow completed."));
    setIsProcessing(false);
}
