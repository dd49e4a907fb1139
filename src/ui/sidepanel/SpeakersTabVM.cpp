/*
 * Carries out the speaker commands of a job: show or hide, rename, recolour, add, merge, delete
 * and start a diarisation. Rows are addressed by their number in the speaker list model, while
 * selection and merging read the job's own list. Edits of speakers go through the transcript
 * history, and their save is part of the recorded step. Changes of the job, the rows and the
 * diarisation all end in one signal, on which a view reads the derived state again.
 */
#include "ui/sidepanel/SpeakersTabVM.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/ColorUtils.h"
#include "model/Console.h"
#include "model/DefaultSpeaker.h"
#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/sidepanel/JobFieldSaver.h"
#include "ui/sidepanel/SpeakerListModel.h"
#include "pipeline/JobDiarization.h"
#include "ui/jobpage/undo/TranscriptHistory.h"


#include <algorithm>
#include <memory>

SpeakersTabVM::SpeakersTabVM(const SidePanelServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_speakers(new SpeakerListModel(services.job, this))
{
    // No pointer is kept: the saver is a child of this object and lives as long as it does.
    new JobFieldSaver(services.job, {"showSpeakers"}, services.save, this);
    connect(services.job, &PersistentRecord::changed, this, &SpeakersTabVM::changed);
    // Whether all are selected or a merge is possible depends on the speakers, so row changes
    // count as changes of this tab too.
    connect(m_speakers, &QAbstractItemModel::dataChanged, this, &SpeakersTabVM::changed);
    connect(m_speakers, &QAbstractItemModel::modelReset, this, &SpeakersTabVM::changed);
    if (services.diarizationVM) {
        connect(services.diarizationVM, &SpeakerDiarizationVM::changed, this, &SpeakersTabVM::changed);
        // A finished diarisation has moved segments between speakers: the rows' counts are stale.
        connect(services.diarizationVM, &SpeakerDiarizationVM::changed, m_speakers, [this] {
            // The signal also comes while the run is going on; counting waits until it is no
            // longer processing.
            if (!m_services.diarizationVM->isProcessing())
                m_speakers->refreshCounts();
        });
    }
    if (services.context) {
        if (Result<QList<DefaultSpeaker*>> presets = services.context->fetchAll<DefaultSpeaker>()) {
            QList<DefaultSpeaker*> sorted = presets.value();
            // Oldest first. The position in this list is the number that applyPreset() takes. If
            // the fetch fails, there are simply no presets.
            std::stable_sort(sorted.begin(), sorted.end(), [](const DefaultSpeaker* a, const DefaultSpeaker* b) {
                return a->dateCreated() < b->dateCreated();
            });
            for (DefaultSpeaker* preset : sorted)
                m_presets.append(preset);
        }
    }
    // The result is not needed here; the rows count their segments from the cached ordered list,
    // which holds what was last computed.
    m_services.job->orderedSegments();
}

QObject* SpeakersTabVM::job() const
{
    return m_services.job;
}

QObject* SpeakersTabVM::diarizationVM() const
{
    return m_services.diarizationVM;
}

QObject* SpeakersTabVM::speakers() const
{
    return m_speakers;
}

QStringList SpeakersTabVM::presetNames() const
{
    QStringList names;
    for (const QPointer<DefaultSpeaker>& preset : m_presets)
        names.append(preset ? preset->name() : QString());
    return names;
}

void SpeakersTabVM::save()
{
    m_services.save();
}

void SpeakersTabVM::setShowSpeakers(bool show)
{
    m_services.job->setShowSpeakers(show);
}

bool SpeakersTabVM::allSelected() const
{
    // True for a job without speakers as well, since no speaker is hidden.
    const QList<SegmentSpeaker*> speakers = m_services.job->speakers();
    return std::all_of(speakers.cbegin(), speakers.cend(),
                       [](const SegmentSpeaker* speaker) { return speaker->display().value_or(true); });
}

void SpeakersTabVM::setAllSelected(bool selected)
{
    const QString name = selected ? QStringLiteral("Show All Speakers") : QStringLiteral("Hide All Speakers");
    // All speakers change within one recorded step and with one save.
    TranscriptHistory::record(m_services.jobVM, name, [&] {
        for (SegmentSpeaker* speaker : m_services.job->speakers())
            speaker->setDisplay(selected);
        save();
    });
}

QStringList SpeakersTabVM::selectedSpeakerIds() const
{
    // The ids keep the order of the job's list, not that of the sorted rows; the first one becomes
    // the target of a merge.
    QStringList ids;
    for (const SegmentSpeaker* speaker : m_services.job->speakers())
        if (speaker->display().value_or(true))
            ids.append(speaker->id());
    return ids;
}

bool SpeakersTabVM::canMerge() const
{
    const bool busy = m_services.diarizationVM && m_services.diarizationVM->isProcessing();
    return !busy && selectedSpeakerIds().size() >= 2;
}

bool SpeakersTabVM::canStartDiarization() const
{
    const bool busy = m_services.diarizationVM && m_services.diarizationVM->isProcessing();
    return !busy && m_services.job->url().has_value();
}

QString SpeakersTabVM::errorText() const
{
    // A message from the last start comes first. The diarisation's own error shows only while
    // nothing is processing, so an old error does not stand beside a new run.
    if (!m_readError.isEmpty())
        return m_readError;
    const SpeakerDiarizationVM* diarization = m_services.diarizationVM;
    return diarization && diarization->hasError() && !diarization->isProcessing() ? diarization->errorText() : QString();
}

// Each key is saved at once; the rename stays one open step until its field is left.
void SpeakersTabVM::setName(int row, const QString& name)
{
    SegmentSpeaker* speaker = m_speakers->speakerAt(row);
    // An unchanged name opens no history step and saves nothing.
    if (!speaker || speaker->name() == name)
        return;
    TranscriptHistory* history = TranscriptHistory::of(m_services.jobVM);
    // Typing "An" in one field begins a step on the first key only: on the second the speaker is
    // the same and the step still open. Moving to another speaker begins a new one, so two renames
    // are not joined.
    if (history && (m_renamed != speaker || !history->isOpen(renameStep)))
        history->begin(renameStep);
    m_renamed = speaker;
    TranscriptHistory::change(m_services.jobVM, renameStep, [&] {
        speaker->setName(name);
        save();
    });
}

void SpeakersTabVM::finishName()
{
    TranscriptHistory* history = TranscriptHistory::of(m_services.jobVM);
    if (history)
        history->commit(renameStep);
    // Forgetting the speaker makes the next key begin a fresh step, even in the same field.
    m_renamed = nullptr;
}

void SpeakersTabVM::setSelected(int row, bool selected)
{
    SegmentSpeaker* speaker = m_speakers->speakerAt(row);
    if (!speaker)
        return;
    const QString name = selected ? QStringLiteral("Show Speaker") : QStringLiteral("Hide Speaker");
    TranscriptHistory::record(m_services.jobVM, name, [&] {
        speaker->setDisplay(selected);
        save();
    });
}

void SpeakersTabVM::setColor(int row, const QColor& color)
{
    if (SegmentSpeaker* speaker = m_speakers->speakerAt(row))
        TranscriptHistory::record(m_services.jobVM, QStringLiteral("Change Speaker Color"), [&] {
            speaker->setColor(hexString(color));
            save();
        });
}

void SpeakersTabVM::applyPreset(int row, int preset)
{
    SegmentSpeaker* speaker = m_speakers->speakerAt(row);
    // Null when the number is out of range or the preset was deleted after this tab was made.
    const DefaultSpeaker* chosen = preset >= 0 && preset < m_presets.size() ? m_presets[preset].data() : nullptr;
    if (!speaker || !chosen)
        return;
    TranscriptHistory::record(m_services.jobVM, QStringLiteral("Apply Speaker Preset"), [&] {
        speaker->setName(chosen->name());
        speaker->setColor(chosen->color());
        speaker->setDisplay(chosen->display());
        save();
    });
}

void SpeakersTabVM::addSpeaker()
{
    const QList<SegmentSpeaker*> speakers = m_services.job->speakers();
    // One above the highest index in use, so gaps are not filled: 0 and 2 give index 3 and the
    // name "Speaker 4". Without speakers it stays 0, giving "Speaker 1".
    qint64 index = 0;
    for (const SegmentSpeaker* speaker : speakers)
        index = std::max(index, speaker->index() + 1);
    TranscriptHistory::record(m_services.jobVM, QStringLiteral("Add Speaker"), [&] {
        m_services.job->appendSpeaker(
            new SegmentSpeaker(QStringLiteral("Speaker %1").arg(index + 1), index, hexString(speakerColor(index))));
        save();
    });
}

void SpeakersTabVM::mergeSelectedSpeakers()
{
    const QStringList ids = selectedSpeakerIds();
    if (ids.size() < 2)
        return;
    // A copy of the list, so that detaching speakers further down disturbs neither the loop nor
    // the iterator to the target.
    const QList<SegmentSpeaker*> speakers = m_services.job->speakers();
    const auto target = std::find_if(speakers.cbegin(), speakers.cend(),
                                     [&ids](const SegmentSpeaker* speaker) { return speaker->id() == ids.first(); });
    if (target == speakers.cend())
        return;
    TranscriptHistory::record(m_services.jobVM, QStringLiteral("Merge Speakers"), [&] {
        // With A, B and C in the job and A and C selected, the segments of C go to A and C is
        // removed; B and segments without a speaker are left alone.
        for (TranscribeSegment* segment : m_services.job->orderedSegments()) {
            const SegmentSpeaker* speaker = segment->speaker();
            if (speaker && speaker->id() != ids.first() && ids.contains(speaker->id()))
                segment->setSpeaker(*target);
        }
        // Only after the segments have moved, so that none still points to a speaker being
        // removed.
        for (SegmentSpeaker* speaker : speakers) {
            if (speaker != *target && ids.contains(speaker->id())) {
                speaker->setJob(nullptr);
                m_services.context->remove(speaker);
            }
        }
        // Counts at once and clears the stale flag, so the recount queued by the moved segments is
        // dropped.
        m_speakers->refreshCounts();
        save();
    });
}

void SpeakersTabVM::deleteSpeaker(int row)
{
    SegmentSpeaker* removed = m_speakers->speakerAt(row);
    if (!removed)
        return;
    TranscriptHistory::record(m_services.jobVM, QStringLiteral("Delete Speaker"), [this, removed] { remove(removed); });
}

void SpeakersTabVM::remove(SegmentSpeaker* removed)
{
    // Taken first because the segments are matched by id after the speaker has left the job.
    const QString id = removed->id();
    // Detached before the remaining speakers are read, so that it is not picked as its own
    // replacement.
    removed->setJob(nullptr);
    QList<SegmentSpeaker*> rest = m_services.job->speakers();
    std::stable_sort(rest.begin(), rest.end(),
                     [](const SegmentSpeaker* a, const SegmentSpeaker* b) { return a->index() < b->index(); });
    // The remaining speaker with the lowest index inherits the segments. When the last speaker
    // goes, they are left with none.
    SegmentSpeaker* replacement = rest.isEmpty() ? nullptr : rest.first();
    for (TranscribeSegment* segment : m_services.job->orderedSegments())
        if (segment->speaker() && segment->speaker()->id() == id)
            segment->setSpeaker(replacement);
    // Last among the changes, when the segments no longer refer to it; the save then stores the
    // whole result.
    m_services.context->remove(removed);
    m_speakers->refreshCounts();
    save();
}

void SpeakersTabVM::startDiarization()
{
    // Diarisation assigns speakers to existing segments, so an empty transcript ends here, with a
    // message if a popup is there.
    if (m_services.job->segments().isEmpty()) {
        if (m_services.popupText)
            m_services.popupText->setText(QStringLiteral(
                "No segments found. Please run the transcription first before performing speaker diarization."));
        return;
    }
    // Without a source or a diarisation view model nothing starts and nothing is reported.
    if (!m_services.job->url() || !m_services.diarizationVM)
        return;
    m_readError.clear();
    // The callback may outlive this object, which exists for one showing of its tab; the guarded
    // pointer then turns it into a no-op.
    QPointer<SpeakersTabVM> self(this);
    const Status failed = JobDiarization::start(*m_services.job, *m_services.diarizationVM, [self](const QString& reason) {
        if (self)
            self->m_readError = reason;
    });
    // A status that is set means the start failed. That goes to the console, while the callback's
    // reason is what errorText() returns.
    if (failed)
        printLine("Diarizating failed: " + failed->description);
}
