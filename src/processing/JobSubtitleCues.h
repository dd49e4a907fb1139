#pragma once

#include "processing/SubtitleCue.h"

#include <QList>
#include <QPointer>

class ModelContext;
class SegmentSpeaker;
class TranscribeJob;
class TranscribeSegment;

// A job's segments as cues for the subtitle rules, and the cues written back onto the job: a cue read
// from a segment updates that segment (its id and original text stay), other cues become new segments,
// and segments no cue came from are removed, all in one save.
class JobSubtitleCues {
public:
    // The job's segments in order, each cue's source its index there, its speaker an index into speakers().
    explicit JobSubtitleCues(TranscribeJob& job);

    const QList<SubtitleCue>& cues() const { return m_cues; }
    // Makes the job's segments the cues and saves the context.
    void write(ModelContext& context, const QList<SubtitleCue>& cues) const;

private:
    void writeWords(ModelContext& context, TranscribeSegment& segment, const SubtitleCue& cue) const;

    QPointer<TranscribeJob> m_job;
    QList<QPointer<TranscribeSegment>> m_segments;
    QList<SegmentSpeaker*> m_speakers;
    QList<SubtitleCue> m_cues;
};
