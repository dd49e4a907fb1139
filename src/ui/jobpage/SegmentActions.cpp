/*
 * Carries out a row's menu commands on the job that the list model shows. Commands that alter the
 * transcript go through TranscriptHistory::record with a step name, and the change itself is a
 * callback that saves or leaves the work to the job view model. Neighbours are found by position
 * in the model's complete order. Deletion takes two calls: requestDelete() stores the segment,
 * then confirmDelete() removes it or cancelDelete() forgets it.
 */
#include "ui/jobpage/SegmentActions.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/RecordSave.h"
#include "ui/jobpage/SegmentListModel.h"
#include "ui/jobpage/SegmentMerge.h"
#include "ui/jobpage/SpeakersByIndex.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QVariantMap>


SegmentActions::SegmentActions(QObject* parent) : QObject(parent) {}

void SegmentActions::setModel(SegmentListModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
}

TranscribeJobVM* SegmentActions::jobVM() const
{
    return m_model ? m_model->jobVM() : nullptr;
}

int SegmentActions::orderedIndex(const TranscribeSegment* segment) const
{
    // The model's index counts hidden segments; -1 stands for no model, no segment or an id the
    // model does not know.
    return m_model && segment ? m_model->orderedIndex(segment->id()) : -1;
}

void SegmentActions::play(TranscribeSegment* segment)
{
    if (TranscribeJobVM* vm = jobVM(); vm && segment)
        vm->setJumpSegment(segment);
}

void SegmentActions::toggleFavorite(TranscribeSegment* segment)
{
    if (!segment)
        return;
    // The step is named before the flag flips, so a segment that is a favourite now gives
    // Unfavorite.
    TranscriptHistory::record(jobVM(), segment->favorite() ? QStringLiteral("Unfavorite") : QStringLiteral("Favorite"),
                              [segment] {
                                  segment->setFavorite(!segment->favorite());
                                  saveRecordContext(segment);
                              });
}

void SegmentActions::newSegment(TranscribeSegment* segment)
{
    if (TranscribeJobVM* vm = jobVM(); vm && segment)
        TranscriptHistory::record(vm, QStringLiteral("New Segment"), [vm, segment] { vm->insertSegment(segment); });
}

bool SegmentActions::canMergeUp(TranscribeSegment* segment) const
{
    return orderedIndex(segment) > 0;
}

bool SegmentActions::canMergeDown(TranscribeSegment* segment) const
{
    const int index = orderedIndex(segment);
    // An index of 0 or more also proves that m_model is set. With 5 segments, index 4 has no
    // neighbour below.
    return index >= 0 && index < m_model->orderedCount() - 1;
}

void SegmentActions::mergeUp(TranscribeSegment* segment)
{
    // The earlier segment survives in both directions of a merge: for index 2, segment 1 stays and
    // segment 2 is deleted.
    if (canMergeUp(segment))
        merge(m_model->orderedSegmentAt(orderedIndex(segment) - 1), segment);
}

void SegmentActions::mergeDown(TranscribeSegment* segment)
{
    if (canMergeDown(segment))
        merge(segment, m_model->orderedSegmentAt(orderedIndex(segment) + 1));
}

// An open editor of either segment commits before the texts are joined, so neither what was typed
// nor the neighbour's text is lost to the other.
void SegmentActions::merge(TranscribeSegment* earlier, TranscribeSegment* later)
{
    TranscribeJobVM* vm = jobVM();
    if (!vm || !earlier || !later)
        return;
    endEditingOf(earlier, later);
    TranscriptHistory::record(
        vm, QStringLiteral("Merge Segments"),
        [vm, earlier, later] {
            // The fold takes both segments, so it has to run while the later one still exists.
            SegmentMerge::fold(*earlier, *later);
            vm->deleteSegment(later);
            saveRecordContext(earlier);
        },
        {{earlier->id(), later->id()}});
    // Queued, so changed goes out from the event loop after this call has returned, not in the
    // middle of the merge.
    QMetaObject::invokeMethod(vm, &TranscribeJobVM::changed, Qt::QueuedConnection);
}

void SegmentActions::endEditingOf(const TranscribeSegment* first, const TranscribeSegment* second)
{
    TranscribeJobVM* vm = jobVM();
    if (vm && vm->editingSegment() && (vm->editingSegment() == first || vm->editingSegment() == second))
        vm->setEditingSegment(nullptr);
}

QVariantList SegmentActions::speakerItems(TranscribeSegment* segment) const
{
    QVariantList items;
    // The body reads segment unchecked, so this relies on speakersByIndex giving nothing for a
    // null job.
    for (const SegmentSpeaker* speaker : speakersByIndex(segment ? segment->job() : nullptr))
        items.append(QVariantMap{{"id", speaker->id()},
                                 {"name", speaker->name()},
                                 {"checked", segment->speaker() && segment->speaker()->id() == speaker->id()}});
    return items;
}

void SegmentActions::assignSpeaker(TranscribeSegment* segment, const QString& speakerId)
{
    TranscribeJob* job = segment ? segment->job() : nullptr;
    if (!job)
        return;
    // The first speaker with the id is taken; an unknown id records no step.
    for (SegmentSpeaker* speaker : job->speakers())
        if (speaker->id() == speakerId)
            return TranscriptHistory::record(jobVM(), QStringLiteral("Assign Speaker"), [segment, speaker] {
                segment->setSpeaker(speaker);
                saveRecordContext(segment);
            });
}

void SegmentActions::requestDelete(TranscribeSegment* segment)
{
    m_segmentToDelete = segment;
    emit segmentToDeleteChanged();
}

// An open editor of the segment commits and closes first, so nothing is written into a removed record.
void SegmentActions::confirmDelete()
{
    if (TranscribeJobVM* vm = jobVM(); vm && m_segmentToDelete) {
        endEditingOf(m_segmentToDelete);
        TranscribeSegment* segment = m_segmentToDelete;
        TranscriptHistory::record(
            vm, QStringLiteral("Delete Segment"), [vm, segment] { vm->deleteSegment(segment); }, {{segment->id()}});
    }
    // Also reached when nothing was deleted, so a request whose segment or view model is gone does
    // not stay pending.
    cancelDelete();
}

void SegmentActions::cancelDelete()
{
    m_segmentToDelete = nullptr;
    emit segmentToDeleteChanged();
}
