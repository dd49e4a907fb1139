/*
 * Funnels the change signals of a job, its segments and its speakers into one transcriptChanged
 * signal. A change of the job rebuilds the connections to its parts before it is passed on, so
 * listeners hear of it with the new parts already watched.
 */
#include "ui/export/TranscriptWatcher.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

TranscriptWatcher::TranscriptWatcher(TranscribeJob* job, QObject* parent) : QObject(parent), m_job(job)
{
    if (!m_job)
        return;
    connect(m_job, &TranscribeJob::changed, this, &TranscriptWatcher::jobChanged);
    watchParts();
}

void TranscriptWatcher::jobChanged()
{
    // The job changes when a segment or speaker joins or leaves it, so the parts are watched anew.
    watchParts();
    emit transcriptChanged();
}

void TranscriptWatcher::watchParts()
{
    // Without dropping the old connections first, a segment that stayed in the job would be
    // connected again and signal once more per change.
    for (const QMetaObject::Connection& connection : std::as_const(m_partConnections))
        disconnect(connection);
    m_partConnections.clear();
    if (!m_job)
        return;
    for (TranscribeSegment* segment : m_job->segments())
        m_partConnections.append(
            connect(segment, &TranscribeSegment::changed, this, &TranscriptWatcher::transcriptChanged));
    for (SegmentSpeaker* speaker : m_job->speakers())
        m_partConnections.append(
            connect(speaker, &SegmentSpeaker::changed, this, &TranscriptWatcher::transcriptChanged));
}
