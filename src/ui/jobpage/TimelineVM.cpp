/*
 * Keeps the state behind the timeline: the loaded peaks, the stretch in view, a list of blocks
 * built from the job's segments, and the drag in progress. Changes to the job or its segments only
 * mark the blocks stale; the next call to blocks() rebuilds them, and listeners are told once from
 * the event loop. Every change of view passes through setView(), which holds it inside the file. A
 * drag alters just the block list until endDrag() writes the times to the segment through the
 * page's history, and the blocks are then read afresh.
 */
#include "ui/jobpage/TimelineVM.h"

#include "audioio/WaveformCache.h"
#include "model/ColorUtils.h"
#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"
#include "pipeline/FFmpegLocator.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleRuleSettings.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/RecordSave.h"
#include "ui/jobpage/SegmentLookup.h"
#include "ui/jobpage/SegmentRuleMarks.h"
#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr int peakThreads = 4;
constexpr double zoomStep = 0.5;
constexpr int labelWords = 6;

// Line breaks and runs of spaces collapse to single spaces, so the label is one line. Six words
// are shown whole; a seventh brings the ellipsis.
QString firstWords(const QString& text)
{
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    const QString head = words.mid(0, labelWords).join(u' ');
    return words.size() > labelWords ? head + QStringLiteral("…") : head;
}

} // namespace

TimelineVM::TimelineVM(TranscribeJobVM* jobVM, MediaPlayerController* player, QObject* parent)
    : QObject(parent), m_jobVM(jobVM), m_job(jobVM ? jobVM->transcribeJob() : nullptr), m_player(player)
{
    if (m_job)
        connect(m_job, &TranscribeJob::changed, this, &TimelineVM::markBlocksStale);
    if (m_jobVM)
        connect(m_jobVM, &TranscribeJobVM::changed, this, &TimelineVM::changed);
    if (m_player)
        connect(m_player, &MediaPlayerController::changed, this, [this] {
            emit playheadChanged();
            follow();
        });
    // Starts with everything in view, as far as the length is known before the peaks arrive.
    m_across = widest();
}

void TimelineVM::ensureLoaded()
{
    // The state never returns to idle, so the load is tried once, even if it ends as empty.
    if (m_state != QStringLiteral("idle"))
        return;
    load();
}

// The peaks of the job's own media file, on a pool thread; the page may be gone by the time they come.
void TimelineVM::load()
{
    const std::optional<QUrl> url = m_job ? m_job->url() : std::nullopt;
    if (!url || !url->isLocalFile())
        return loaded(nullptr, QStringLiteral("This job has no media file to draw."));
    const QString cache = cachePath();
    if (cache.isEmpty())
        return loaded(nullptr, QStringLiteral("The waveform cannot be kept beside the store."));
    m_state = QStringLiteral("loading");
    m_message.clear();
    emit changed();
    // Everything the worker needs is copied out of the job here, so the pool thread never touches
    // the job or this object's members.
    audioio::PeakExtraction::Request request{FFmpegLocator::locate().toStdString(), url->toLocalFile().toStdString(),
                                             m_job->duration(), peakThreads};
    QThreadPool::globalInstance()->start([guard = QPointer(this), cache = cache.toStdString(), request] {
        auto result = audioio::WaveformCache::load(cache, request);
        std::shared_ptr<const audioio::WaveformPeaks> peaks;
        QString message;
        if (result) {
            peaks = std::make_shared<audioio::WaveformPeaks>(std::move(result->peaks));
            // Peaks that could not be written to the cache are still drawn; the problem goes along
            // as a message.
            message = QString::fromStdString(result->writeProblem);
        } else {
            message = QString::fromStdString(result.error().message());
        }
        // Posted to the application object because this one may already be gone. The guard is
        // tested there, back on the application's thread, and not on the pool thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, peaks, message] {
            if (guard)
                guard->loaded(peaks, message);
        });
    });
}

void TimelineVM::loaded(std::shared_ptr<const audioio::WaveformPeaks> peaks, const QString& message)
{
    m_peaks = std::move(peaks);
    m_state = m_peaks ? QStringLiteral("ready") : QStringLiteral("empty");
    // With peaks the message is a cache problem and gets the prefix; without them it is the reason
    // that nothing can be drawn.
    m_message = m_peaks && !message.isEmpty() ? QStringLiteral("The waveform could not be kept: ") + message : message;
    // The whole file first; its length is known now.
    setView(0, widest());
    emit changed();
}

// Beside the store, one file per job, named by the job's id (or its digest where the id is not a plain name).
QString TimelineVM::cachePath() const
{
    if (!m_jobVM || !m_job)
        return {};
    const QString store = m_jobVM->modelContext().storePath();
    if (store.isEmpty())
        return {};
    const QDir folder(QFileInfo(store).absolutePath() + QStringLiteral("/Waveforms"));
    if (!folder.mkpath(QStringLiteral(".")))
        return {};
    // An id with other characters, such as a slash, or with more than 80, is replaced by its
    // SHA-256 in hex, which always makes a plain file name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,80}$"));
    const QString id = plain.match(m_job->id()).hasMatch()
                           ? m_job->id()
                           : QString::fromLatin1(QCryptographicHash::hash(m_job->id().toUtf8(),
                                                                          QCryptographicHash::Sha256).toHex());
    return folder.filePath(id + QStringLiteral(".peaks"));
}

// The longest of the lengths known so far, since each source may be absent: a job of 60.0 seconds
// with a player reporting 61.2 gives 61.2.
double TimelineVM::duration() const
{
    double seconds = m_peaks ? m_peaks->seconds() : 0.0;
    if (m_job)
        seconds = std::max(seconds, m_job->duration().value_or(0.0));
    if (m_player)
        seconds = std::max(seconds, double(m_player->duration()));
    return seconds;
}

double TimelineVM::widest() const
{
    // Never below the narrowest view, so the clamps on the width keep their bounds in order even
    // for an empty or very short file.
    return std::max(narrowest, duration());
}

double TimelineVM::playhead() const
{
    return m_player ? double(m_player->currentTime()) : 0.0;
}

void TimelineVM::setView(double start, double across)
{
    // The width is settled first because the limit on the start depends on it: in a 60-second
    // file, a view 20 across asked to start at 50 starts at 40.
    across = std::clamp(across, narrowest, widest());
    start = std::clamp(start, 0.0, std::max(0.0, duration() - across));
    // No signal when nothing moved, which spares a repaint when scrolling or zooming against a
    // limit.
    if (start == m_viewStart && across == m_across)
        return;
    m_viewStart = start;
    m_across = across;
    emit viewChanged();
}

void TimelineVM::zoomBy(double factor, double anchor)
{
    // The width is clamped before the start is worked out, so zooming at a limit does not slide
    // the view. For a view from 10 to 20 with the anchor at 14 and a factor of 0.5, the width
    // becomes 5, the fraction is 0.4 and the start is 12, which leaves 14 at the same place.
    const double across = std::clamp(m_across * factor, narrowest, widest());
    const double fraction = m_across > 0 ? (anchor - m_viewStart) / m_across : 0.5;
    setView(anchor - fraction * across, across);
}

void TimelineVM::zoomIn()
{
    // A playhead out of view is replaced by the nearer edge, so the zoom stays with what is on
    // screen.
    zoomBy(zoomStep, std::clamp(playhead(), m_viewStart, m_viewStart + m_across));
}

void TimelineVM::zoomOut()
{
    zoomBy(1 / zoomStep, std::clamp(playhead(), m_viewStart, m_viewStart + m_across));
}

void TimelineVM::showAll()
{
    setView(0, widest());
}

void TimelineVM::scrollBy(double seconds)
{
    setView(m_viewStart + seconds, m_across);
}

// While playing, a playhead leaving the view turns the page: it comes back in near the left edge.
void TimelineVM::follow()
{
    // The view holds still during a drag, whose distance is measured from where the pointer was
    // pressed.
    if (m_drag || !m_jobVM || !m_jobVM->isPlaying())
        return;
    const double t = playhead();
    // The page turns a little before the right edge: in a view from 0 to 10, a playhead at 9.6
    // moves the start to 9.1.
    if (t < m_viewStart || t > m_viewStart + 0.95 * m_across)
        setView(t - 0.05 * m_across, m_across);
}

void TimelineVM::seek(double seconds)
{
    seconds = std::clamp(seconds, 0.0, duration());
    if (m_player)
        m_player->seekToTime(seconds);
    if (m_jobVM && m_job)
        m_jobVM->setCurrentSegment(SegmentLookup::findSegmentAtTime(m_job->orderedSegments(), seconds));
}

void TimelineVM::selectNeighbour(int step)
{
    const int count = int(blocks().size());
    if (count == 0 || !m_jobVM)
        return;
    const int current = currentIndex();
    // With no current segment, a step forward takes the first and a step back the last. At either
    // end the selection stays where it is.
    const int next = std::clamp(current < 0 ? (step > 0 ? 0 : count - 1) : current + step, 0, count - 1);
    m_jobVM->setCurrentSegment(segmentAt(next));
    const Block& block = m_blocks[std::size_t(next)];
    // The view moves only when the block's start is outside it, and then leaves a tenth of its
    // width before the block.
    if (block.start < m_viewStart || block.start > m_viewStart + m_across)
        setView(block.start - 0.1 * m_across, m_across);
}

void TimelineVM::seekToCurrent()
{
    // currentIndex() also refreshes the blocks, so the index fits m_blocks.
    const int index = currentIndex();
    if (index >= 0)
        seek(m_blocks[std::size_t(index)].start);
}

void TimelineVM::markBlocksStale()
{
    // Set at once, while the signals wait for the event loop: a reader in between already gets
    // fresh blocks, and a burst of changes, such as start, end and duration together, is announced
    // once.
    m_blocksStale = true;
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_rebuildQueued = false;
        emit blocksChanged();
        emit changed();
    }, Qt::QueuedConnection);
}

const std::vector<TimelineVM::Block>& TimelineVM::blocks()
{
    if (m_blocksStale)
        rebuildBlocks();
    return m_blocks;
}

void TimelineVM::rebuildBlocks()
{
    m_blocksStale = false;
    // The old connections go first, or a segment that stays would be connected once more at each
    // rebuild.
    for (const QPointer<TranscribeSegment>& segment : std::as_const(m_segments))
        if (segment)
            disconnect(segment, nullptr, this, nullptr);
    m_blocks.clear();
    m_segments.clear();
    if (!m_job)
        return;
    const SubtitleRules rules = SubtitleRuleSettings::load();
    const QList<TranscribeSegment*> ordered = m_job->orderedSegments();
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        TranscribeSegment* segment = ordered[i];
        SegmentSpeaker* speaker = segment->speaker();
        // The mark is worked out with the following segment at hand; the last one has none and
        // passes null.
        const SegmentRuleMarks::Mark mark =
            SegmentRuleMarks::of(*segment, i + 1 < ordered.size() ? ordered[i + 1] : nullptr, rules);
        m_blocks.push_back({segment->id(), segment->start(), segment->end(), firstWords(segment->text()),
                            speaker ? colorFromHex(speaker->color()) : QColor(), mark.charactersPerSecond,
                            mark.brokenRules});
        // Kept in step with m_blocks: the same index means the same segment in both lists.
        m_segments.append(segment);
        connect(segment, &TranscribeSegment::changed, this, &TimelineVM::markBlocksStale);
    }
}

std::size_t TimelineVM::firstBlockAfter(double t)
{
    const std::vector<Block>& all = blocks();
    // A binary search, which needs the blocks' ends in rising order. With ends at 2, 5 and 9, a t
    // of 5 gives index 2; past the last end it gives the number of blocks.
    return std::size_t(std::partition_point(all.begin(), all.end(), [t](const Block& b) { return b.end <= t; }) -
                       all.begin());
}

int TimelineVM::currentIndex()
{
    TranscribeSegment* current = m_jobVM ? m_jobVM->currentSegment() : nullptr;
    // Called for its rebuild, so that m_segments is up to date before the search. The result is -1
    // when there is no current segment or it is not in the list.
    blocks();
    return current ? int(m_segments.indexOf(current)) : -1;
}

QVariantList TimelineVM::segmentNames()
{
    QVariantList names;
    for (const Block& block : blocks())
        names.append(QVariantMap{{QStringLiteral("name"), formatSegmentTime(true, float(block.start)) +
                                                             QStringLiteral(" to ") +
                                                             formatSegmentTime(true, float(block.end)) +
                                                             QStringLiteral(": ") + block.label},
                               {QStringLiteral("description"), block.brokenRules}});
    return names;
}

TranscribeSegment* TimelineVM::segmentAt(int index) const
{
    // Null for an index out of range and also for a segment deleted since the last rebuild, so
    // callers test the result.
    return index >= 0 && index < m_segments.size() ? m_segments[index].data() : nullptr;
}

TimelineEdit::Room TimelineVM::roomOf(int index)
{
    const std::vector<Block>& all = blocks();
    const auto at = std::size_t(index);
    // The first block has room from 0 and the last up to the file's length; the others lie between
    // the end before them and the start after them.
    return {at > 0 ? all[at - 1].end : 0.0, at + 1 < all.size() ? all[at + 1].start : duration()};
}

void TimelineVM::beginDrag(int index, int grip)
{
    TranscribeSegment* segment = segmentAt(index);
    if (!segment)
        return;
    const Block& block = m_blocks[std::size_t(index)];
    // The current span begins equal to the original, so a release without a move writes nothing.
    // The room is fixed here for the whole drag.
    Drag drag{index, TimelineEdit::Grip(grip), {block.start, block.end}, {block.start, block.end}, roomOf(index), {}};
    // A moved block's words go with it: only an edge snaps to them.
    drag.targets = {drag.room.lower, drag.room.upper};
    if (drag.grip != TimelineEdit::Grip::body)
        for (const TranscribeWord* word : segment->orderedWords())
            drag.targets.insert(drag.targets.end(), {word->start(), word->end()});
    m_drag = drag;
    if (m_jobVM)
        m_jobVM->setCurrentSegment(segment);
}

void TimelineVM::dragBy(double seconds, double reach)
{
    if (!m_drag)
        return;
    // Worked out from the original times on each move, so snaps and clamps do not add up and the
    // block comes free again when the pointer moves on.
    m_drag->now = TimelineEdit::drag(m_drag->original, m_drag->grip, seconds, m_drag->room,
                                     {m_drag->targets, reach});
    // Only the block list shows the move for now; the segment keeps its times until endDrag().
    Block& block = m_blocks[std::size_t(m_drag->index)];
    block.start = m_drag->now.start;
    block.end = m_drag->now.end;
    emit changed();
}

void TimelineVM::endDrag()
{
    if (!m_drag)
        return;
    // The drag is cleared before the times are written, so whatever the write sets off finds none
    // in progress.
    const Drag drag = *std::exchange(m_drag, std::nullopt);
    // A block brought back to where it began leaves no step in the history.
    if (drag.now == drag.original)
        return;
    // In the order of Grip, whose value is the index: start, end, body.
    static const QString names[] = {QStringLiteral("Move Start"), QStringLiteral("Move End"),
                                    QStringLiteral("Move Segment")};
    writeTimes(drag.index, drag.now, names[int(drag.grip)]);
}

void TimelineVM::cancelDrag()
{
    // The rebuild reads the segment's own times again, which discards the positions shown during
    // the drag.
    if (std::exchange(m_drag, std::nullopt))
        markBlocksStale();
}

void TimelineVM::nudge(bool end, double seconds)
{
    const int index = currentIndex();
    if (index < 0)
        return;
    const Block& block = m_blocks[std::size_t(index)];
    // The empty snap turns snapping off, while the limits of a drag still hold: a start at 2.00
    // nudged by -0.05, with the neighbour ending at 1.98, stops at 1.98. A nudge that changes
    // nothing makes no step.
    const TimelineEdit::Span span = TimelineEdit::drag({block.start, block.end},
                                                       end ? TimelineEdit::Grip::end : TimelineEdit::Grip::start,
                                                       seconds, roomOf(index), {});
    if (span != TimelineEdit::Span{block.start, block.end})
        writeTimes(index, span, end ? QStringLiteral("Move End") : QStringLiteral("Move Start"));
}

void TimelineVM::writeTimes(int index, TimelineEdit::Span span, const QString& stepName)
{
    TranscribeSegment* segment = segmentAt(index);
    if (!segment)
        return;
    // All three values and the save belong to one recorded step, so they are undone together. The
    // duration is stored on its own and has to be set with the start and end to agree with them.
    TranscriptHistory::record(m_jobVM, stepName, [&] {
        segment->setStart(float(span.start));
        segment->setEnd(float(span.end));
        segment->setDuration(float(span.end - span.start));
        saveRecordContext(segment);
    });
    markBlocksStale();
}
