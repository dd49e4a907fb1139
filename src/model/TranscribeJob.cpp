/*
 * Holds a job's stored fields, its lists of segments and speakers, and two derived caches: the
 * segments in sorted order and the table that text exports read. Lists are completed through the
 * model context on first use. Membership changes arrive through the joined and left methods, which
 * update the lists and emit changed(). Clearing m_isOrdered makes orderedSegments() sort again,
 * and exportTable() builds on that result, rebuilding when the sorted list is no longer the one it
 * used. Field setters go through assign(), while writeFields() and readFields() carry the same
 * fields in one fixed order.
 */
#include "model/TranscribeJob.h"

#include "model/Bookmark.h"
#include "model/Console.h"
#include "model/ModelContext.h"
#include "model/RowReader.h"
#include "model/RowWriter.h"
#include "model/SegmentExportTable.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "model/UuidText.h"

#include <QSet>

#include <algorithm>
#include <tuple>

// Gives the job a fresh id and starts both dates at the present moment. The unnamed third argument
// is dropped; everything not listed here keeps its default from the class definition.
TranscribeJob::TranscribeJob(JobType type, const QString& title, const QString&, const QString& urlStr)
    : PersistentRecord(newUuidText()),
      m_type(type),
      m_title(title),
      m_urlStr(urlStr),
      m_dateCreated(QDateTime::currentDateTime()),
      m_dateUpdated(QDateTime::currentDateTime())
{
}

// Starts with an empty id, no title and null dates, unlike the public constructor, because
// readFields() overwrites the fields with stored values.
TranscribeJob::TranscribeJob(StoreTag) : PersistentRecord(QString()) {}

// Completes the list on demand although the getter is const, hence the const_cast and the mutable
// members. Without a model context it returns just what is in memory, even if the list is marked
// incomplete.
QList<SegmentSpeaker*> TranscribeJob::speakers() const
{
    if (!m_speakersComplete)
        if (ModelContext* context = modelContext())
            context->completeSpeakers(const_cast<TranscribeJob*>(this));
    return m_speakers;
}

// Sets the link from the speaker's side and leaves m_speakers alone; speakerJoined() is what
// appends to the list.
void TranscribeJob::appendSpeaker(SegmentSpeaker* speaker)
{
    speaker->setJob(this);
}

// Works like speakers(): an incomplete list is filled through the context first. Code in this
// class that needs the full membership calls this instead of reading m_segments.
QList<TranscribeSegment*> TranscribeJob::segments() const
{
    if (!m_segmentsComplete)
        if (ModelContext* context = modelContext())
            context->completeSegments(const_cast<TranscribeJob*>(this));
    return m_segments;
}

// Changes membership only. The order of the given list is not written to the segments, so
// orderedSegments() still follows their positions. Entries must not be null, as each one is
// dereferenced.
void TranscribeJob::setSegments(const QList<TranscribeSegment*>& segments)
{
    const QSet<TranscribeSegment*> kept(segments.begin(), segments.end());
    // The loop runs over the list returned by value, so a segment can be taken out of m_segments
    // during the loop without upsetting the iteration.
    for (TranscribeSegment* segment : this->segments())
        if (!kept.contains(segment))
            segment->setJob(nullptr);
    for (TranscribeSegment* segment : segments)
        segment->setJob(this);
}

// Sets the bare flag without sorting or emitting changed(). Passing true makes orderedSegments()
// return the cache exactly as it stands, so the cache must already hold every segment in the right
// order.
void TranscribeJob::setIsOrdered(bool ordered)
{
    m_isOrdered = ordered;
}

// Does not mark the cache as valid. Follow it with setIsOrdered(true), or the next
// orderedSegments() sorts afresh and overwrites this list.
void TranscribeJob::setOrderedSegmentsCache(const QList<TranscribeSegment*>& segments)
{
    m_orderedSegmentsCache = segments;
}

// Adds at the end without checking the position, so it suits a segment that sorts last.
// segmentJoined() clears the flag, so after a join the flag has to be set again for this cache to
// be used.
void TranscribeJob::appendToOrderedSegmentsCache(TranscribeSegment* segment)
{
    m_orderedSegmentsCache.append(segment);
}

// Sorts a copy, leaving m_segments in joining order. With the flag set it does no work beyond
// returning the cached list, so repeated reads are cheap.
QList<TranscribeSegment*> TranscribeJob::orderedSegments()
{
    if (!m_isOrdered) {
        QList<TranscribeSegment*> sorted = segments();
        // Start and end break ties, so two segments that share a position still come out in time order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const TranscribeSegment* a, const TranscribeSegment* b) {
            // The tuples compare field by field: at equal positions, a segment starting at 3 comes
            // before one starting at 5, whatever their ends. Segments equal in all three keep
            // their order from segments().
            return std::tuple(a->position(), a->start(), a->end()) < std::tuple(b->position(), b->start(), b->end());
        });
        m_orderedSegmentsCache = sorted;
        m_isOrdered = true;
    }
    return m_orderedSegmentsCache;
}

// The cache's list is shared with the table's copy until anything replaces or edits it (a re-sort, a
// segment leaving, a new cache), so a table built from another order or membership is never handed out.
std::shared_ptr<const SegmentExportTable> TranscribeJob::exportTable()
{
    // Fetched first so that a pending sort takes place before the comparison below.
    const QList<TranscribeSegment*> ordered = orderedSegments();
    // Compares whether both lists share one buffer, not their elements, so the check costs the
    // same for any length. Holding m_exportTableSegments keeps that buffer alive, so an edit of
    // the cache has to detach into a new one and the test fails.
    if (!m_exportTable || !m_exportTableSegments.isSharedWith(ordered)) {
        m_exportTable = std::make_shared<const SegmentExportTable>(ordered);
        m_exportTableSegments = ordered;
    }
    return m_exportTable;
}

// Drops the table but leaves the sort cache, since these fields play no part in the order. Callers
// still holding the old table keep it alive through their shared pointer; the next exportTable()
// builds a new one.
void TranscribeJob::exportFieldsChanged()
{
    m_exportTable.reset();
}

// Resolves the bookmark anew on each call and does not fall back on m_urlStr when there is none.
std::optional<QUrl> TranscribeJob::url() const
{
    if (!m_bookmarkData)
        return std::nullopt;
    return Bookmark::resolve(*m_bookmarkData);
}

// Replaces the bookmark only after a new one has been created, and leaves m_urlStr untouched.
// Since an unset URL is ignored, clearing the bookmark takes setBookmarkData().
void TranscribeJob::setUrl(const std::optional<QUrl>& url)
{
    if (!url)
        return;
    Result<QByteArray> bookmark = Bookmark::create(*url);
    if (!bookmark) {
        printLine("Failed to create bookmark: " + bookmark.error().description);
        return;
    }
    assign(m_bookmarkData, std::optional<QByteArray>(bookmark.value()));
}

// Every change of membership or order clears the sort cache, so no reader ever sees a stale order.
void TranscribeJob::segmentJoined(TranscribeSegment* segment)
{
    // Goes to the end whatever its position; the next sort puts it in place.
    m_segments.append(segment);
    // The cache still lacks the new segment at this point, and this flag is what keeps
    // orderedSegments() from returning it.
    m_isOrdered = false;
    emit changed();
}

// A segment that leaves the job leaves its sort cache too, so the cache never hands out a deleted record.
void TranscribeJob::segmentLeft(TranscribeSegment* segment)
{
    m_segments.removeOne(segment);
    // Clearing the flag alone would not do: orderedSegmentsCache() returns the list without
    // looking at the flag, and setIsOrdered(true) could bring it back into use.
    m_orderedSegmentsCache.removeAll(segment);
    m_isOrdered = false;
    emit changed();
}

// Positions decide the order; times are also what an export writes.
void TranscribeJob::segmentMoved()
{
    m_isOrdered = false;
    // Reset directly instead of waiting for a sort: if setIsOrdered(true) came before the next
    // sort, the cache would still share its buffer with the table's list and the old times would
    // be exported.
    m_exportTable.reset();
    emit changed();
}

// Speakers have no sort cache, so the list keeps joining order and there is no flag to clear.
void TranscribeJob::speakerJoined(SegmentSpeaker* speaker)
{
    m_speakers.append(speaker);
    emit changed();
}

void TranscribeJob::speakerLeft(SegmentSpeaker* speaker)
{
    m_speakers.removeOne(speaker);
    emit changed();
}

// Like the plain setters below, passes the new value to assign() instead of writing the member
// itself.
void TranscribeJob::setType(JobType value)
{
    assign(m_type, value);
}

void TranscribeJob::setModel(const std::optional<QString>& value)
{
    assign(m_model, value);
}

void TranscribeJob::setLanguage(const std::optional<QString>& value)
{
    assign(m_language, value);
}

void TranscribeJob::setProcessMode(ProcessMode value)
{
    assign(m_processMode, value);
}

void TranscribeJob::setJobStatus(JobStatus value)
{
    assign(m_jobStatus, value);
}

void TranscribeJob::setErrorMsg(const std::optional<QString>& value)
{
    assign(m_errorMsg, value);
}

void TranscribeJob::setTitle(const QString& value)
{
    assign(m_title, value);
}

void TranscribeJob::setDesc(const std::optional<QString>& value)
{
    assign(m_desc, value);
}

void TranscribeJob::setUrlStr(const QString& value)
{
    assign(m_urlStr, value);
}

void TranscribeJob::setAudioFileName(const std::optional<QString>& value)
{
    assign(m_audioFileName, value);
}

void TranscribeJob::setTranscription(const std::optional<QString>& value)
{
    assign(m_transcription, value);
}

void TranscribeJob::setDisplayMode(ScriptDisplayMode value)
{
    assign(m_displayMode, value);
}

void TranscribeJob::setFontSize(qint64 value)
{
    assign(m_fontSize, value);
}

void TranscribeJob::setShowTimestamps(bool value)
{
    assign(m_showTimestamps, value);
}

void TranscribeJob::setTranslateEngine(TranslateEngine value)
{
    assign(m_translateEngine, value);
}

// Can hide or reveal existing translations without touching a segment, because
// translationFitsTarget() compares this value with m_translatedLanguage.
void TranscribeJob::setTranslateLanguge(const std::optional<QString>& value)
{
    assign(m_translateLanguge, value);
}

void TranscribeJob::setAppName(const std::optional<QString>& value)
{
    assign(m_appName, value);
}

void TranscribeJob::setAppBundleId(const std::optional<QString>& value)
{
    assign(m_appBundleId, value);
}

// Switching this on is not enough to show translations; translationShown() also needs
// translationFitsTarget().
void TranscribeJob::setShowTranslate(bool value)
{
    assign(m_showTranslate, value);
}

// Unsetting it makes translationFitsTarget() true for any chosen target.
void TranscribeJob::setTranslatedLanguage(const std::optional<QString>& value)
{
    assign(m_translatedLanguage, value);
}

void TranscribeJob::setComputeDevice(const std::optional<QString>& value)
{
    assign(m_computeDevice, value);
}

void TranscribeJob::setVocabulary(const std::optional<QString>& value)
{
    assign(m_vocabulary, value);
}

// With "fr" recorded, a target of "fr" fits, while "de" or an unset target does not. With nothing
// recorded, any target fits. The strings must match exactly, including case.
bool TranscribeJob::translationFitsTarget() const
{
    return !m_translatedLanguage || m_translatedLanguage == m_translateLanguge;
}

void TranscribeJob::setShowVideoSubtitle(bool value)
{
    assign(m_showVideoSubtitle, value);
}

void TranscribeJob::setAutoScroll(bool value)
{
    assign(m_autoScroll, value);
}

void TranscribeJob::setDateCreated(const QDateTime& value)
{
    assign(m_dateCreated, value);
}

// The other setters here do not set this date themselves, so a caller that wants it moved passes
// the new time.
void TranscribeJob::setDateUpdated(const QDateTime& value)
{
    assign(m_dateUpdated, value);
}

void TranscribeJob::setShowSpeakers(bool value)
{
    assign(m_showSpeakers, value);
}

void TranscribeJob::setShowMilliseconds(bool value)
{
    assign(m_showMilliseconds, value);
}

void TranscribeJob::setShowFavOnly(bool value)
{
    assign(m_showFavOnly, value);
}

void TranscribeJob::setNotes(const QString& value)
{
    assign(m_notes, value);
}

// A new job starts at 0.0, not unset, so the two are distinct states for readers.
void TranscribeJob::setDuration(const std::optional<double>& value)
{
    assign(m_duration, value);
}

// Stores the bytes without trying to resolve them; url() does that later. An unset value removes
// the bookmark.
void TranscribeJob::setBookmarkData(const std::optional<QByteArray>& value)
{
    assign(m_bookmarkData, value);
}

void TranscribeJob::setSourceUrl(const std::optional<QString>& value)
{
    assign(m_sourceUrl, value);
}

// Starts as false, so unset occurs only when it is assigned or read that way.
void TranscribeJob::setIsBatchVirtualJob(const std::optional<bool>& value)
{
    assign(m_isBatchVirtualJob, value);
}

void TranscribeJob::setBatchId(const std::optional<QString>& value)
{
    assign(m_batchId, value);
}

void TranscribeJob::setBatchType(const std::optional<BatchType>& value)
{
    assign(m_batchType, value);
}

void TranscribeJob::setBatchSourceFolderUrlStr(const std::optional<QString>& value)
{
    assign(m_batchSourceFolderUrlStr, value);
}

void TranscribeJob::setAutoDetectNewFiles(const std::optional<bool>& value)
{
    assign(m_autoDetectNewFiles, value);
}

void TranscribeJob::setAutoExport(const std::optional<bool>& value)
{
    assign(m_autoExport, value);
}

void TranscribeJob::setAutoExportFormat(const std::optional<QString>& value)
{
    assign(m_autoExportFormat, value);
}

// Starts as true, unlike the other optional switches of the batch group, which start as false.
void TranscribeJob::setAutoExportToSourcePath(const std::optional<bool>& value)
{
    assign(m_autoExportToSourcePath, value);
}

void TranscribeJob::setAutoExportFolderUrlStr(const std::optional<QString>& value)
{
    assign(m_autoExportFolderUrlStr, value);
}

// The calls pass no field names, so position alone pairs each value with its read in readFields().
// A field added, removed or moved here needs the same change there. Segments, speakers, the sort
// cache and the export table are not written.
void TranscribeJob::writeFields(RowWriter& writer) const
{
    writer.write(m_type);
    writer.write(m_model);
    writer.write(m_language);
    writer.write(m_processMode);
    writer.write(m_jobStatus);
    writer.write(m_errorMsg);
    writer.write(m_title);
    writer.write(m_desc);
    writer.write(m_urlStr);
    writer.write(m_audioFileName);
    writer.write(m_transcription);
    writer.write(m_displayMode);
    writer.write(m_fontSize);
    writer.write(m_showTimestamps);
    writer.write(m_translateEngine);
    writer.write(m_translateLanguge);
    writer.write(m_appName);
    writer.write(m_appBundleId);
    writer.write(m_showTranslate);
    writer.write(m_showVideoSubtitle);
    writer.write(m_autoScroll);
    writer.write(m_dateCreated);
    writer.write(m_dateUpdated);
    writer.write(m_showSpeakers);
    writer.write(m_showMilliseconds);
    writer.write(m_showFavOnly);
    writer.write(m_notes);
    writer.write(m_duration);
    writer.write(m_bookmarkData);
    writer.write(m_sourceUrl);
    writer.write(m_isBatchVirtualJob);
    writer.write(m_batchId);
    writer.write(m_batchType);
    writer.write(m_batchSourceFolderUrlStr);
    writer.write(m_autoDetectNewFiles);
    writer.write(m_autoExport);
    writer.write(m_autoExportFormat);
    writer.write(m_autoExportToSourcePath);
    writer.write(m_autoExportFolderUrlStr);
    // Stands after the batch fields instead of beside m_translateLanguge; moving it up would shift
    // the position of every field it passes.
    writer.write(m_translatedLanguage);
    writer.write(m_computeDevice);
    writer.write(m_vocabulary);
}

// Fills the members directly, without assign() and without emitting changed() here. The compiler
// does not catch a wrong order: swapping m_appName and m_appBundleId would still build, as both
// are optional strings, but each would receive the other's value.
void TranscribeJob::readFields(RowReader& reader)
{
    reader.read(m_type);
    reader.read(m_model);
    reader.read(m_language);
    reader.read(m_processMode);
    reader.read(m_jobStatus);
    reader.read(m_errorMsg);
    reader.read(m_title);
    reader.read(m_desc);
    reader.read(m_urlStr);
    reader.read(m_audioFileName);
    reader.read(m_transcription);
    reader.read(m_displayMode);
    reader.read(m_fontSize);
    reader.read(m_showTimestamps);
    reader.read(m_translateEngine);
    reader.read(m_translateLanguge);
    reader.read(m_appName);
    reader.read(m_appBundleId);
    reader.read(m_showTranslate);
    reader.read(m_showVideoSubtitle);
    reader.read(m_autoScroll);
    reader.read(m_dateCreated);
    reader.read(m_dateUpdated);
    reader.read(m_showSpeakers);
    reader.read(m_showMilliseconds);
    reader.read(m_showFavOnly);
    reader.read(m_notes);
    reader.read(m_duration);
    reader.read(m_bookmarkData);
    reader.read(m_sourceUrl);
    reader.read(m_isBatchVirtualJob);
    reader.read(m_batchId);
    reader.read(m_batchType);
    reader.read(m_batchSourceFolderUrlStr);
    reader.read(m_autoDetectNewFiles);
    reader.read(m_autoExport);
    reader.read(m_autoExportFormat);
    reader.read(m_autoExportToSourcePath);
    reader.read(m_autoExportFolderUrlStr);
    reader.read(m_translatedLanguage);
    reader.read(m_computeDevice);
    reader.read(m_vocabulary);
}
