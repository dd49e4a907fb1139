#pragma once

#include "model/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

class MediaBackend;
class TranscribeJob;
class TranscribeJobVM;
class TranscribeSegment;

// The job page's player: plays the job's media and keeps the job view model's current segment on the
// segment being heard, serves play-from-segment requests, and carries the transport controls, the
// slider, the rate and the mute switch. One per appearance of the player; set up when it shows.
class MediaPlayerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mediaType READ mediaType CONSTANT)
    // False without a file, and once the file failed to play.
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY changed)
    // Why there is nothing to play, for the notice shown in place of the media.
    Q_PROPERTY(QString missingTitle READ missingTitle NOTIFY changed)
    Q_PROPERTY(QString missingText READ missingText NOTIFY changed)
    Q_PROPERTY(float currentTime READ currentTime NOTIFY changed)
    Q_PROPERTY(float duration READ duration NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(float sliderValue READ sliderValue WRITE setSliderValue NOTIFY changed)
    Q_PROPERTY(bool isSliding READ isSliding WRITE setSliding NOTIFY changed)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY changed)
    Q_PROPERTY(float playbackRate READ playbackRate NOTIFY changed)
    Q_PROPERTY(QString rateLabel READ rateLabel NOTIFY changed)
    Q_PROPERTY(QVariantList availableRates READ availableRates CONSTANT)
    Q_PROPERTY(QString currentSubtitle READ currentSubtitle NOTIFY changed)
    Q_PROPERTY(QString overlayText READ overlayText NOTIFY changed)
    Q_PROPERTY(QString segmentText READ segmentText NOTIFY changed)
    Q_PROPERTY(QString translationText READ translationText NOTIFY changed)

public:
    enum class MediaType { audio, video };
    static constexpr std::chrono::milliseconds tickInterval{200};
    static constexpr double lead = 0.1;

    MediaPlayerController(MediaType mediaType, TranscribeJobVM& jobVM, TranscribeJob* job,
                          std::unique_ptr<MediaBackend> backend, Scheduler& scheduler, QObject* parent = nullptr);
    ~MediaPlayerController() override;

    // Loads the job's media and starts the ticks; a jump request left from before is dropped, and the
    // segment shown is the one at the new player's position.
    Q_INVOKABLE void setUp();
    Q_INVOKABLE void tearDown();

    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void jumpToPreviousSegment();
    Q_INVOKABLE void jumpToNextSegment();
    // Moves the playhead by seconds (back when negative), within the media, playing or not as before.
    Q_INVOKABLE void seekBy(double seconds);
    Q_INVOKABLE void setPlaybackRate(float rate);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setVideoOutput(QObject* output);
    // True when the item is a text field or text area, so the player's keys leave it alone.
    Q_INVOKABLE static bool isTextField(QObject* item);
    // True when the item acts on Space itself (a field, a button, a picker), so Space is not the player's.
    Q_INVOKABLE static bool takesSpace(QObject* item);

    MediaBackend& backend() const { return *m_backend; }
    // Moves the playhead to t without starting to play.
    void seekToTime(double t);

    QString mediaType() const;
    bool hasMedia() const { return m_hasMedia && m_playbackError.isEmpty(); }
    QString missingTitle() const;
    QString missingText() const;
    float currentTime() const { return m_currentTime; }
    float duration() const { return m_duration; }
    QString timeText() const;
    bool isPlaying() const;
    float sliderValue() const;
    void setSliderValue(float value);
    bool isSliding() const { return m_isSliding; }
    void setSliding(bool editing);
    bool isMuted() const { return m_isMuted; }
    float playbackRate() const { return m_playbackRate; }
    QString rateLabel() const;
    QVariantList availableRates() const;
    // The last segment played, as it reads now (its text, then its translation when translations show).
    QString currentSubtitle() const;
    QString overlayText() const;
    QString segmentText() const;
    QString translationText() const;

signals:
    void changed();

private:
    void handlePlaybackTick();
    void followPlayhead(double t);
    bool neverDownloaded() const;
    void updateSubtitle(TranscribeSegment* segment);
    void onJobVMChanged();
    void seekToSegment(TranscribeSegment* segment);
    void finishSegmentSeek(bool finished, TranscribeSegment* segment);
    void seekAndPlay(double t);
    void startPlaying();
    void goToSegment(TranscribeSegment* segment);
    void setCurrentTime(float t);
    void onDurationLoaded(double seconds);
    void onPlaybackFailed(const QString& description);
    QList<TranscribeSegment*> orderedSegments() const;

    MediaType m_mediaType;
    // The job list may drop the view model while a late tick or seek answer is still on its way.
    QPointer<TranscribeJobVM> m_jobVM;
    QPointer<TranscribeJob> m_job;
    std::unique_ptr<MediaBackend> m_backend;
    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_tick;
    std::optional<Scheduler::TaskId> m_pendingPlay;
    QPointer<TranscribeSegment> m_seenJump;
    bool m_hasMedia = false;
    QString m_playbackError;
    float m_currentTime = 0;
    float m_duration = 1.0f;
    bool m_durationKnown = false;
    bool m_isSliding = false;
    bool m_isMuted = false;
    QPointer<TranscribeSegment> m_subtitleSegment;
    QMetaObject::Connection m_subtitleEdits;
    float m_playbackRate = 1.0f;
};
