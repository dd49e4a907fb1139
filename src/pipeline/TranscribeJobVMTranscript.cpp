// Search, replace and edits of the job's transcript, and the clean-up of its media files.
#include "pipeline/TranscribeJobVM.h"

#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/ModeContextService.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscriptSearch.h"

#include <QFile>

#include <algorithm>
#include <limits>

void TranscribeJobVM::setSearchKeyword(const QString& value)
{
    set(m_searchRule.keyword, value);
    QMetaObject::invokeMethod(this, [this] { searchSegments(); }, Qt::QueuedConnection);
}

void TranscribeJobVM::setSearchWholeWords(bool value)
{
    if (value == m_searchRule.wholeWords)
        return;
    m_searchRule.wholeWords = value;
    searchSegments();
}

void TranscribeJobVM::setSearchMatchCase(bool value)
{
    if (value == m_searchRule.matchCase)
        return;
    m_searchRule.matchCase = value;
    searchSegments();
}

// A current index that still points at a hit is kept; otherwise the first hit, or -1 without hits.
void TranscribeJobVM::searchSegments()
{
    if (!m_job)
        return;
    m_matches.clear();
    if (m_searchRule.keyword.isEmpty()) {
        m_totalMatches = 0;
        m_currentMatchIndex = 0;
        m_searchCurrentSegment = nullptr;
        emit changed();
        return;
    }
    m_matches = TranscriptSearch::findMatches(m_job->orderedSegments(), m_searchRule);
    m_totalMatches = m_matches.size();
    if (m_currentMatchIndex < 0 || m_currentMatchIndex >= m_totalMatches)
        m_currentMatchIndex = m_totalMatches > 0 ? 0 : -1;
    emit changed();
}

void TranscribeJobVM::nextMatch()
{
    if (m_totalMatches <= 0)
        return;
    setCurrentMatchIndex((m_currentMatchIndex + 1) % m_totalMatches);
    jumpToCurrentMatch();
}

void TranscribeJobVM::previousMatch()
{
    if (m_totalMatches <= 0)
        return;
    setCurrentMatchIndex((m_currentMatchIndex - 1 + m_totalMatches) % m_totalMatches);
    jumpToCurrentMatch();
}

std::optional<SegmentMatch> TranscribeJobVM::currentMatch() const
{
    if (m_currentMatchIndex < 0 || m_currentMatchIndex >= m_matches.size())
        return std::nullopt;
    return m_matches.at(m_currentMatchIndex);
}

void TranscribeJobVM::jumpToCurrentMatch()
{
    const std::optional<SegmentMatch> match = currentMatch();
    if (!match || !m_job)
        return;
    for (TranscribeSegment* segment : m_job->orderedSegments())
        if (segment->id() == match->segmentID)
            return setSearchCurrentSegment(segment);
}

void TranscribeJobVM::replaceAll()
{
    if (!m_job || m_searchRule.keyword.isEmpty() || m_totalMatches < 1)
        return;
    TranscriptSearch::replaceAll(m_job->orderedSegments(), m_searchRule, m_replaceText);
    if (Status failed = m_modelContext.save())
        printLine("Failed to save after replace: " + failed->localizedDescription());
    searchSegments();
}

// The segment's record goes from the store with its words; nothing is left detached.
void TranscribeJobVM::deleteSegment(TranscribeSegment* segment)
{
    if (!m_job || !segment)
        return;
    const QString id = segment->id();
    for (TranscribeSegment* member : m_job->segments())
        if (member->id() == id)
            m_modelContext.remove(member);
    if (Status failed = m_modelContext.save())
        printLine("Failed to delete segment: " + failed->description);
}

// An empty, zero-length segment at the end time of the given one, right after it on the page. It takes the
// next position and the segments behind it move up as far as needed, so the order survives a restart.
// A new segment fills the gap after its predecessor: up to the next segment, or for the last one up to
// the end of the media when its length is known.
float TranscribeJobVM::roomUntil(const TranscribeJob& job, const QList<TranscribeSegment*>& ordered, qsizetype index)
{
    if (index + 1 < ordered.size())
        return ordered[index + 1]->start();
    const double mediaEnd = job.duration().value_or(0);
    return mediaEnd > ordered[index]->end() ? float(mediaEnd) : std::numeric_limits<float>::max();
}

void TranscribeJobVM::insertSegment(TranscribeSegment* after)
{
    TranscribeJob* job = after ? after->job() : nullptr;
    if (!job)
        return;
    const QList<TranscribeSegment*> ordered = job->orderedSegments();
    const qsizetype index = ordered.indexOf(after);
    if (index < 0)
        return;
    const qint64 position = after->position() + 1;
    qint64 taken = position;
    for (qsizetype i = index + 1; i < ordered.size() && ordered[i]->position() <= taken; ++i)
        ordered[i]->setPosition(++taken);
    const float start = after->end();
    const float end = std::max(start, std::min(start + newSegmentSeconds, roomUntil(*job, ordered, index)));
    new TranscribeSegment(QString(), job, start, end, end - start, position);
    ModeContextService::saveContext(m_modelContext);
    emit changed();
}

namespace {

// Removes the file when it exists, printing which; false with the reason when the removal fails.
bool removeReported(const QString& path, const QString& deleted, const QString& missing, QString& reason)
{
    QFile file(path);
    if (!file.exists()) {
        printLine(missing + path);
        return true;
    }
    if (!file.remove()) {
        reason = file.errorString();
        return false;
    }
    printLine(deleted + path);
    return true;
}

} // namespace

// The record keeps its bookmark and transcript; only the two media files go.
void TranscribeJobVM::deleteSourceAndCachedWav(TranscribeJob* job)
{
    const std::optional<QUrl> media = job ? job->url() : std::nullopt;
    if (!media)
        return;
    QString reason;
    bool removed = removeReported(media->toLocalFile(), "Source file deleted: ", "Source file does not exist: ", reason);
    const Result<QString> folder = FileUtils::appSupportSubdirectory("audio");
    if (removed && folder)
        removed = removeReported(folder.value() + "/" + job->id() + "-audio.wav", "Cached wav file deleted: ",
                                 "Cached wav file does not exist: ", reason);
    if (!removed)
        return printLine("Failed to delete source or cached wav file: " + reason);
    ModeContextService::saveContext(m_modelContext);
}
