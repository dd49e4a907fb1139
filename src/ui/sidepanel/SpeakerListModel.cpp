/*
 * Presents a job's speakers as sorted rows and keeps them in step with the job through signals. A
 * change in the set of speakers resets the model, an edit of one speaker updates its row, and
 * segments changing hands update the counts alone. Counts are not stored but worked out when the
 * view asks for them, so refreshing means announcing that role again.
 */
#include "ui/sidepanel/SpeakerListModel.h"

#include "model/ColorUtils.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <algorithm>
#include <utility>

SpeakerListModel::SpeakerListModel(TranscribeJob* job, QObject* parent) : QAbstractListModel(parent), m_job(job)
{
    reload();
    if (job)
        connect(job, &TranscribeJob::segmentSpeakerChanged, this, &SpeakerListModel::segmentSpeakerChanged);
    // Speakers added or taken away elsewhere (a diarisation) rebuild the rows; edits of one do not.
    if (job)
        connect(job, &PersistentRecord::changed, this, [this] {
            const QList<SegmentSpeaker*> speakers = m_job->speakers();
            // Equal size and every speaker already in a row mean the same set. Order is not
            // compared, so a changed index alone does not sort the rows again.
            const bool same = speakers.size() == m_rows.size()
                && std::all_of(speakers.cbegin(), speakers.cend(), [this](SegmentSpeaker* speaker) {
                       return m_rows.contains(speaker);
                   });
            if (!same)
                reload();
        });
}

void SpeakerListModel::reload()
{
    beginResetModel();
    // Must come before the rows are cleared: a speaker that stays would otherwise be connected
    // twice and report each edit twice. Rows of deleted speakers are null here.
    for (const QPointer<SegmentSpeaker>& speaker : std::as_const(m_rows))
        if (speaker)
            speaker->disconnect(this);
    m_rows.clear();
    if (m_job) {
        QList<SegmentSpeaker*> speakers = m_job->speakers();
        std::stable_sort(speakers.begin(), speakers.end(),
                         [](const SegmentSpeaker* a, const SegmentSpeaker* b) { return a->index() < b->index(); });
        for (SegmentSpeaker* speaker : speakers) {
            m_rows.append(speaker);
            watch(speaker);
        }
    }
    endResetModel();
}

// A merge or a diarisation moves many segments at once; the rows are counted once, on the next turn.
void SpeakerListModel::segmentSpeakerChanged()
{
    // Only the first move sets the flag and queues a recount; of 50 moves in one turn, 49 return
    // here.
    if (std::exchange(m_countsStale, true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        // A direct refreshCounts() in the meantime has cleared the flag, and the queued call then
        // does nothing.
        if (m_countsStale)
            refreshCounts();
    }, Qt::QueuedConnection);
}

void SpeakerListModel::refreshCounts()
{
    m_countsStale = false;
    // Without rows the last index would be -1, which names no row.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {countRole});
}

void SpeakerListModel::watch(SegmentSpeaker* speaker)
{
    connect(speaker, &PersistentRecord::changed, this, [this, speaker] {
        // Looked up when the signal arrives, so no row number has to be kept valid.
        const qsizetype row = m_rows.indexOf(speaker);
        if (row >= 0)
            emit dataChanged(index(int(row)), index(int(row)));
    });
}

int SpeakerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

SegmentSpeaker* SpeakerListModel::speakerAt(int row) const
{
    // Null for a row out of range and for a speaker deleted since the last reload; data() then
    // returns an empty value.
    return row >= 0 && row < m_rows.size() ? m_rows[row].data() : nullptr;
}

QVariant SpeakerListModel::data(const QModelIndex& index, int role) const
{
    const SegmentSpeaker* speaker = speakerAt(index.row());
    if (!speaker)
        return {};
    switch (role) {
    case idRole:
        return speaker->id();
    case nameRole:
        return speaker->name();
    case colorRole:
        return colorFromHex(speaker->color());
    case selectedRole:
        // A speaker whose display was never set counts as shown; SpeakersTabVM uses the same
        // default.
        return speaker->display().value_or(true);
    case countRole:
        return qlonglong(segmentCount(*speaker));
    default:
        return {};
    }
}

QHash<int, QByteArray> SpeakerListModel::roleNames() const
{
    return {{idRole, "speakerId"}, {nameRole, "name"}, {colorRole, "speakerColor"}, {selectedRole, "selected"},
            {countRole, "segmentCount"}};
}

// Counts from the cached ordered list as last computed; it is not sorted again here.
qsizetype SpeakerListModel::segmentCount(const SegmentSpeaker& speaker) const
{
    const QList<TranscribeSegment*> segments = m_job ? m_job->orderedSegmentsCache() : QList<TranscribeSegment*>();
    // Compared by id, and segments without a speaker are passed over. Each call walks the whole
    // list, once per row asked for.
    return std::count_if(segments.cbegin(), segments.cend(), [&speaker](const TranscribeSegment* segment) {
        return segment->speaker() && segment->speaker()->id() == speaker.id();
    });
}
