/*
 * Decides once, at construction, whether a run's texts go straight into the segments or wait in
 * m_waiting for complete(). Both paths end in write(), which also sets the job's label. The job
 * and segments are held by QPointer, so ones deleted during the run are skipped.
 */
#include "processing/TranslationWriter.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <algorithm>
#include <utility>

namespace {

// Translations the job holds under another label than target, which a partial run must not relabel.
bool holdsOtherLanguage(const TranscribeJob& job, const QList<TranscribeSegment*>& segments, const QString& target)
{
    // A missing label or the same one cannot conflict, so the segments need no look.
    if (!job.translatedLanguage() || job.translatedLanguage() == target)
        return false;
    return std::any_of(segments.begin(), segments.end(), [](const TranscribeSegment* segment) {
        return segment && !segment->translatedText().value_or(QString()).isEmpty();
    });
}

} // namespace

TranslationWriter::TranslationWriter(TranscribeJob* job, const QList<TranscribeSegment*>& segments, QString target)
    : m_job(job), m_target(std::move(target)), m_waiting(segments.size())
{
    for (TranscribeSegment* segment : segments)
        m_segments.append(segment);
    m_landsAtOnce = job && !holdsOtherLanguage(*job, segments, m_target);
}

// An index outside the segments is ignored; a second text for a waiting index replaces the first.
void TranslationWriter::take(qsizetype index, const QString& text)
{
    if (index < 0 || index >= m_segments.size())
        return;
    if (m_landsAtOnce)
        write(index, text);
    else
        m_waiting[index] = text;
}

void TranslationWriter::complete()
{
    // The exchange empties each slot, so a repeated call writes nothing twice, and segments that
    // got no text stay untouched.
    for (qsizetype index = 0; index < m_waiting.size(); ++index)
        if (const std::optional<QString> text = std::exchange(m_waiting[index], std::nullopt))
            write(index, *text);
}

void TranslationWriter::write(qsizetype index, const QString& text)
{
    if (!m_job)
        return;
    if (TranscribeSegment* segment = m_segments[index])
        segment->setTranslatedText(text);
    m_job->setTranslatedLanguage(m_target);
    m_written = true;
}
