/*
 * Keeps a speaker's own fields and its link to a job in step with that job's list. Field setters
 * go through assign(), while setJob() tells the old job, changes the link, then tells the new one.
 */
#include "model/SegmentSpeaker.h"

#include "model/RecordLinks.h"
#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/TranscribeJob.h"
#include "model/UuidText.h"

SegmentSpeaker::SegmentSpeaker(const QString& name, qint64 index, const std::optional<QString>& color)
    : PersistentRecord(newUuidText()), m_name(name), m_color(color), m_index(index), m_display(true)
{
}

SegmentSpeaker::SegmentSpeaker(StoreTag) : PersistentRecord(QString()) {}

SegmentSpeaker::~SegmentSpeaker()
{
    // The link is a QPointer, so it reads null once the job is destroyed and there is no list left
    // to leave.
    if (m_job)
        m_job->speakerLeft(this);
}

TranscribeJob* SegmentSpeaker::job() const
{
    return m_job;
}

void SegmentSpeaker::setJob(TranscribeJob* job)
{
    // Setting the same job again must not make the speaker join twice.
    if (m_job == job)
        return;
    if (m_job)
        m_job->speakerLeft(this);
    // Changed before speakerJoined(), so the new job already finds itself as the speaker's job.
    m_job = job;
    if (job)
        job->speakerJoined(this);
    RecordLinks::shareContext(this, job);
    touch();
}

void SegmentSpeaker::setName(const QString& value)
{
    assign(m_name, value);
}

void SegmentSpeaker::setColor(const std::optional<QString>& value)
{
    assign(m_color, value);
}

void SegmentSpeaker::setIndex(qint64 value)
{
    assign(m_index, value);
}

void SegmentSpeaker::setDisplay(const std::optional<bool>& value)
{
    assign(m_display, value);
}

void SegmentSpeaker::writeFields(RowWriter& writer) const
{
    writer.write(m_name);
    writer.write(m_color);
    writer.write(m_index);
    writer.write(m_display);
}

// The order must match writeFields().
void SegmentSpeaker::readFields(RowReader& reader)
{
    reader.read(m_name);
    reader.read(m_color);
    reader.read(m_index);
    reader.read(m_display);
}
