/*
 * Drives one job's media backend and mirrors its state into the job's view model. Backend signals
 * bring in length, failure and end; a repeating tick started by setUp reads the position and
 * passes it to the slider and, through a segment lookup, to the current segment and subtitle.
 * Transport commands go to the backend first, then to the view model's playing flag. A
 * play-from-segment request arrives as the view model's jump segment, is sought, and is cleared
 * once served. tearDown cancels the scheduled work and pauses.
 */
#include "ui/jobpage/MediaPlayerController.h"

#include "model/Console.h"
#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/MediaBackend.h"
#include "ui/jobpage/SegmentLookup.h"

#include <algorithm>

namespace {

// The choices listed by availableRates; setPlaybackRate does not check against them.
constexpr float rates[] = {0.5f, 1.0f, 1.5f, 2.0f};
constexpr std::chrono::milliseconds playAfterSeek{50};

} // namespace

// The view model must exist here but may vanish later, hence the QPointer and the null checks
// below; the job may be null from the start. The scheduler is held by reference and must outlive
// this object, whose destructor still cancels tasks on it.
MediaPlayerController::MediaPlayerController(MediaType mediaType, TranscribeJobVM& jobVM, TranscribeJob* job,
                                             std::unique_ptr<MediaBackend> backend, Scheduler& scheduler,
                                             QObject* parent)
    : QObject(parent), m_mediaType(mediaType), m_jobVM(&jobVM), m_job(job), m_backend(std::move(backend)),
      m_scheduler(scheduler)
{
    connect(m_backend.get(), &MediaBackend::durationLoaded, this, &MediaPlayerController::onDurationLoaded);
    connect(m_backend.get(), &MediaBackend::durationFailed, this,
            [](const QString& description) { printLine("Failed to load duration: " + description); });
    connect(m_backend.get(), &MediaBackend::playbackFailed, this, &MediaPlayerController::onPlaybackFailed);
    connect(m_backend.get(), &MediaBackend::endReached, this, [this] {
        if (m_jobVM)
            m_jobVM->setIsPlaying(false);
    });
    // isPlaying, sliderValue and the segment texts are read from the view model, so its changes
    // are passed on as this object's own.
    connect(m_jobVM, &TranscribeJobVM::changed, this, &MediaPlayerController::onJobVMChanged);
    if (m_job)
        connect(m_job, &TranscribeJob::changed, this, &MediaPlayerController::changed);
}

MediaPlayerController::~MediaPlayerController()
{
    // The scheduled tasks capture a bare this, so they have to be cancelled before the members go.
    tearDown();
}

QList<TranscribeSegment*> MediaPlayerController::orderedSegments() const
{
    return m_job ? m_job->orderedSegments() : QList<TranscribeSegment*>{};
}

// A request made while no player was there is stale: serving it later would be a surprise, and keeping
// it would swallow the next "Play" of the same segment, which then changes nothing. The view model keeps
// the segment and slider of the last player, which this one, starting at 0, would contradict.
void MediaPlayerController::setUp()
{
    if (!m_jobVM)
        return;
    m_jobVM->setJumpSegment(nullptr);
    m_seenJump = nullptr;
    m_jobVM->setSliderCurrentTime(m_currentTime);
    // Done before the URL is checked, so a job without a file still shows its opening segment.
    // From position 0 the lookup is made at 0.1 s.
    followPlayhead(m_currentTime + lead);
    const std::optional<QUrl> url = m_job ? m_job->url() : std::nullopt;
    m_hasMedia = url.has_value();
    m_playbackError.clear();
    emit changed();
    if (!url)
        return;
    m_backend->setSource(*url);
    m_backend->setVolume(m_isMuted ? 0.0f : 1.0f);
    // A repeated setUp keeps the tick already running instead of adding a second one.
    if (!m_tick)
        m_tick = m_scheduler.repeat(tickInterval, [this] { handlePlaybackTick(); });
}

void MediaPlayerController::tearDown()
{
    // Each slot is emptied as its task is cancelled, so a second tearDown, such as the
    // destructor's, finds nothing left to cancel. A pending play must go too, or playback would
    // start after the pause below.
    for (std::optional<Scheduler::TaskId>* task : {&m_tick, &m_pendingPlay})
        if (*task)
            m_scheduler.cancel(*std::exchange(*task, std::nullopt));
    m_backend->pause();
}

// The player reckons a recording's length from its fragment index, which stops at the last fragment's
// start: up to seconds short. The job's length was read from the whole file, and the job list shows it.
// A place asked for while the media loaded (a search result opening the page at its match) is kept.
void MediaPlayerController::onDurationLoaded(double seconds)
{
    // Written as a negation so that NaN is turned away along with zero and negative lengths. The
    // length then stays unknown and the slider keeps its one-second span.
    if (!(seconds > 0) || !m_jobVM)
        return;
    // The longer length wins: 57 s from the player and 60 s from the job give 60. No job, or a job
    // without a length, counts as 0 and leaves the player's figure.
    const double read = m_job ? m_job->duration().value_or(0.0) : 0.0;
    m_duration = float(std::max(seconds, read));
    m_durationKnown = true;
    const float at = float(std::clamp(m_backend->position(), 0.0, double(m_duration)));
    m_currentTime = at;
    m_jobVM->setSliderCurrentTime(at);
    emit changed();
}

void MediaPlayerController::onPlaybackFailed(const QString& description)
{
    printLine("Failed to play media: " + description);
    // A non-empty description makes hasMedia false and selects the failure notice until the next
    // setUp clears it. An empty one would do neither.
    m_playbackError = description;
    if (m_jobVM)
        m_jobVM->setIsPlaying(false);
    emit changed();
}

void MediaPlayerController::setCurrentTime(float t)
{
    // The playhead moves even during a drag; just the slider is held back, so an answered seek
    // does not pull the thumb away from the pointer.
    m_currentTime = t;
    if (!m_isSliding && m_jobVM)
        m_jobVM->setSliderCurrentTime(t);
    emit changed();
}

// The shown position and the lookup run a little ahead of what the player reports.
void MediaPlayerController::handlePlaybackTick()
{
    // Without the running check, a player paused at 12.0 s would be shown at 12.1 by the next
    // tick, because the lead is added to whatever it reports.
    if (!m_jobVM || !m_backend->isRunning() || m_isSliding)
        return;
    const double t = m_backend->position() + lead;
    setCurrentTime(float(t));
    followPlayhead(t);
}

// Both callers have checked m_jobVM before coming here. Segments are compared by id, so ticks
// within one segment change nothing; entering a gap passes null on, which clears the current
// segment.
void MediaPlayerController::followPlayhead(double t)
{
    TranscribeSegment* segment = SegmentLookup::findSegmentAtTime(orderedSegments(), t);
    TranscribeSegment* current = m_jobVM->currentSegment();
    if ((!segment && !current) || (segment && current && segment->id() == current->id()))
        return;
    updateSubtitle(segment);
}

// Through gaps the video keeps its last subtitle; the audio layout follows currentSegment alone. The
// subtitle follows edits of its segment.
void MediaPlayerController::updateSubtitle(TranscribeSegment* segment)
{
    m_jobVM->setCurrentSegment(segment);
    if (!segment)
        return;
    // Otherwise every segment played would stay connected, and returning to one would connect it
    // twice.
    disconnect(m_subtitleEdits);
    m_subtitleSegment = segment;
    m_subtitleEdits = connect(segment, &TranscribeSegment::changed, this, &MediaPlayerController::changed);
    emit changed();
}

QString MediaPlayerController::currentSubtitle() const
{
    // The pointer turns null by itself when the segment is deleted, and the subtitle is then
    // empty.
    if (!m_subtitleSegment)
        return {};
    QString subtitle = m_subtitleSegment->text();
    if (m_job && m_job->translationShown() && m_subtitleSegment->translatedText())
        subtitle += "\n" + *m_subtitleSegment->translatedText();
    return subtitle;
}

// The signal does not say what changed, so the jump segment is compared with the one last seen,
// and just a new, non-null one starts a seek.
void MediaPlayerController::onJobVMChanged()
{
    TranscribeSegment* jump = m_jobVM->jumpSegment();
    if (jump != m_seenJump) {
        // Stored before the seek is started: seekToSegment may clear the request, which can bring
        // control back here, and a later store would overwrite the newer value.
        m_seenJump = jump;
        if (jump)
            seekToSegment(jump);
    }
    emit changed();
}

void MediaPlayerController::seekToSegment(TranscribeSegment* segment)
{
    // A request for the segment that is already current works as play/pause and seeks nowhere.
    if (segment == m_jobVM->currentSegment()) {
        if (m_jobVM->isPlaying())
            m_backend->pause();
        else
            m_backend->play(1.0);
        m_jobVM->setIsPlaying(!m_jobVM->isPlaying());
        // No seek answer will come to clear the request, and left in place it would make the next
        // request for this segment look unchanged.
        m_jobVM->setJumpSegment(nullptr);
        return;
    }
    // While paused, handlePlaybackTick does nothing, so it cannot put the old position back before
    // the seek is answered.
    m_backend->pause();
    // The segment may be deleted before the answer comes; finishSegmentSeek then gets null and
    // does nothing.
    QPointer<TranscribeSegment> target(segment);
    m_backend->seek(segment->start(), [this, target](bool finished) { finishSegmentSeek(finished, target); });
}

// An interrupted seek leaves the request in place.
void MediaPlayerController::finishSegmentSeek(bool finished, TranscribeSegment* segment)
{
    if (!finished || !segment || !m_jobVM)
        return;
    setCurrentTime(segment->start());
    // Set outright, because setCurrentTime leaves the slider alone during a drag.
    m_jobVM->setSliderCurrentTime(segment->start());
    m_jobVM->setJumpSegment(nullptr);
    // The id is kept so that tearDown can cancel the start during the 50 ms wait.
    m_pendingPlay = m_scheduler.schedule(playAfterSeek, [this] {
        m_pendingPlay.reset();
        startPlaying();
    });
    if (m_job && m_job->showVideoSubtitle())
        m_jobVM->setCurrentSegment(segment);
}

void MediaPlayerController::startPlaying()
{
    if (!m_jobVM)
        return;
    m_backend->play(m_playbackRate);
    m_jobVM->setIsPlaying(true);
}

void MediaPlayerController::seekToTime(double t)
{
    // m_currentTime changes when the answer comes, not when this returns. A drag sends many seeks;
    // those overtaken by a newer one answer false and are ignored.
    m_backend->seek(t, [self = QPointer<MediaPlayerController>(this), t](bool finished) {
        if (self && finished)
            self->setCurrentTime(float(t));
    });
}

// Needs a live m_jobVM, which the callers check. When playback is already on, the seek alone is
// enough.
void MediaPlayerController::seekAndPlay(double t)
{
    seekToTime(t);
    if (!m_jobVM->isPlaying())
        startPlaying();
}

void MediaPlayerController::togglePlayPause()
{
    if (!m_jobVM)
        return;
    if (m_jobVM->isPlaying()) {
        m_backend->pause();
        m_jobVM->setIsPlaying(false);
        return;
    }
    // Play at the end starts over: at 60 of 60 seconds it goes back to 0 first.
    if (m_currentTime >= m_duration)
        seekToTime(0);
    startPlaying();
}

void MediaPlayerController::goToSegment(TranscribeSegment* segment)
{
    seekAndPlay(segment->start());
    if (m_job && m_job->showVideoSubtitle())
        m_jobVM->setCurrentSegment(segment);
}

// Within the segment at index 3 this goes to index 2, and within the first one to the start of the
// media. In a gap the index is negative and the last segment that started earlier is taken; if
// there is none, nothing happens.
void MediaPlayerController::jumpToPreviousSegment()
{
    if (!m_jobVM)
        return;
    const QList<TranscribeSegment*> ordered = orderedSegments();
    const qsizetype index = SegmentLookup::containingIndex(ordered, m_currentTime);
    if (index > 0)
        return goToSegment(ordered.at(index - 1));
    if (index == 0)
        return seekAndPlay(0);
    if (TranscribeSegment* before = SegmentLookup::lastStartingBefore(ordered, m_currentTime))
        goToSegment(before);
}

void MediaPlayerController::jumpToNextSegment()
{
    if (!m_jobVM)
        return;
    const QList<TranscribeSegment*> ordered = orderedSegments();
    const qsizetype index = SegmentLookup::containingIndex(ordered, m_currentTime);
    if (index >= 0 && index + 1 < ordered.size())
        return goToSegment(ordered.at(index + 1));
    // Inside the last segment there is no next one, so the playhead goes to the end of the media.
    if (index >= 0)
        return seekAndPlay(m_duration);
    if (TranscribeSegment* after = SegmentLookup::firstStartingAfter(ordered, m_currentTime))
        seekAndPlay(after->start());
}

void MediaPlayerController::seekBy(double seconds)
{
    if (!m_jobVM || !hasMedia())
        return;
    // With 60 s of media, 10 back from 4 gives 0 and 10 forward from 58 gives 60.
    seekToTime(std::clamp(double(m_currentTime) + seconds, 0.0, double(m_duration)));
}

void MediaPlayerController::setPlaybackRate(float rate)
{
    // Remembered while paused as well; startPlaying hands it to the backend at the next start.
    m_playbackRate = rate;
    if (isPlaying())
        m_backend->setRate(rate);
    emit changed();
}

void MediaPlayerController::toggleMute()
{
    m_isMuted = !m_isMuted;
    // setUp applies the same flag, so muting before the media is set still holds.
    m_backend->setVolume(m_isMuted ? 0.0f : 1.0f);
    emit changed();
}

void MediaPlayerController::setVideoOutput(QObject* output)
{
    m_backend->setVideoOutput(output);
}

bool MediaPlayerController::isTextField(QObject* item)
{
    // Matching by class name also covers derived types, such as the text fields and areas of Qt
    // Quick Controls. Null gives false.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool MediaPlayerController::takesSpace(QObject* item)
{
    // isTextField is false for null too, so the item has to be tested again before inherits is
    // called on it.
    return isTextField(item) || (item && (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")));
}

// A web video whose download never finished has no file that could have gone missing.
bool MediaPlayerController::neverDownloaded() const
{
    return m_job && (m_job->type() == JobType::youtube || m_job->type() == JobType::youtubeAudio) &&
           !m_job->bookmarkData();
}

QString MediaPlayerController::missingTitle() const
{
    // A playback failure takes precedence over the missing-file titles, as it does in missingText.
    if (!m_playbackError.isEmpty())
        return QStringLiteral("Cannot Play Media");
    return neverDownloaded() ? QStringLiteral("Not Downloaded") : QStringLiteral("Source File Missing");
}

QString MediaPlayerController::missingText() const
{
    if (!m_playbackError.isEmpty())
        return "The media file could not be played: " + m_playbackError;
    return neverDownloaded() ? QStringLiteral("The web video has not been downloaded, so there is nothing to play.")
                             : QStringLiteral("The original media file could not be found.");
}

QString MediaPlayerController::mediaType() const
{
    return m_mediaType == MediaType::audio ? QStringLiteral("audio") : QStringLiteral("video");
}

// Until the media reports its length (and for a job whose media is gone or never came) the slider spans
// one second, but the text does not claim the media lasts one.
QString MediaPlayerController::timeText() const
{
    const QString length = m_durationKnown ? TimeUtils::formatDuration(m_duration) : QStringLiteral("--:--");
    return TimeUtils::formatDuration(m_currentTime) + " / " + length;
}

bool MediaPlayerController::isPlaying() const
{
    return m_jobVM && m_jobVM->isPlaying();
}

float MediaPlayerController::sliderValue() const
{
    return m_jobVM ? m_jobVM->sliderCurrentTime() : 0.0f;
}

// While the thumb is dragged the media follows it.
void MediaPlayerController::setSliderValue(float value)
{
    if (!m_jobVM)
        return;
    m_jobVM->setSliderCurrentTime(value);
    // Outside a drag just the shown value changes; the seek comes from setSliding(false).
    if (m_isSliding)
        seekToTime(value);
}

void MediaPlayerController::setSliding(bool editing)
{
    m_isSliding = editing;
    emit changed();
    // The release seeks once more to where the thumb stands, with the flag already down so that
    // the answer may move the slider again.
    if (!editing && m_jobVM)
        seekToTime(m_jobVM->sliderCurrentTime());
}

QString MediaPlayerController::rateLabel() const
{
    return QString::asprintf("%.1fx", double(m_playbackRate));
}

QVariantList MediaPlayerController::availableRates() const
{
    QVariantList list;
    // Labels use the same format as rateLabel, so 1.5 reads 1.5x in both.
    for (float rate : rates)
        list.append(QVariantMap{{"rate", rate}, {"label", QString::asprintf("%.1fx", double(rate))}});
    return list;
}

QString MediaPlayerController::overlayText() const
{
    return m_job && m_job->showVideoSubtitle() ? currentSubtitle().trimmed() : QString();
}

// Follows the current segment and is therefore empty in a gap, where currentSubtitle still holds
// the last one.
QString MediaPlayerController::segmentText() const
{
    TranscribeSegment* segment = m_jobVM ? m_jobVM->currentSegment() : nullptr;
    return segment ? segment->text() : QString();
}

QString MediaPlayerController::translationText() const
{
    TranscribeSegment* segment = m_jobVM ? m_jobVM->currentSegment() : nullptr;
    // The last test also guards the dereference below: a segment without a translation yields an
    // empty text.
    if (!segment || !m_job || !m_job->translationShown() || !segment->translatedText())
        return {};
    return *segment->translatedText();
}
