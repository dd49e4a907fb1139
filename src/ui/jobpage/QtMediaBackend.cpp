#include "ui/jobpage/QtMediaBackend.h"

#include "ui/jobpage/AudioClock.h"

QtMediaBackend::QtMediaBackend(QObject* parent) : MediaBackend(parent)
{
    AudioClock::followTheSound();
    m_player.setAudioOutput(&m_audio);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaBackend::onStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { fail(message); });
}

void QtMediaBackend::setSource(const QUrl& url)
{
    m_durationReported = false;
    m_reloading = false;
    m_failureReported = false;
    m_start = url.isEmpty() ? std::nullopt : std::optional<Start>(Start{});
    m_source = url;
    m_player.setSource(url);
}

void QtMediaBackend::onStatus(QMediaPlayer::MediaStatus status)
{
    const bool ready = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
    if (ready && !m_durationReported) {
        m_durationReported = true;
        emit durationLoaded(double(m_player.duration()) / 1000.0);
    } else if (status == QMediaPlayer::InvalidMedia) {
        fail(m_player.errorString());
    } else if (status == QMediaPlayer::EndOfMedia) {
        emit endReached();
    }
    // A position set while the player reports the load is dropped; on the next turn it holds.
    if (ready && m_reloading)
        QMetaObject::invokeMethod(this, &QtMediaBackend::takeStart, Qt::QueuedConnection);
}

// Before the media has first loaded a failure is the duration's; after, it is the playback's: the media
// is loaded again to play, and may be gone or unreadable by then.
void QtMediaBackend::fail(const QString& description)
{
    if (std::exchange(m_failureReported, true))
        return;
    const QString reason = description.isEmpty() ? QStringLiteral("The media cannot be played.") : description;
    if (!std::exchange(m_durationReported, true))
        emit durationFailed(reason);
    else
        emit playbackFailed(reason);
}

// The sound stream of media that sat loaded waits corked on the sound server, and its first sound comes
// about two seconds after Play. So the first Play loads the media afresh: from its beginning it plays the
// moment it is loaded, without a turn of this thread; a later place can only be set once it is loaded, and
// it plays from there at once.
void QtMediaBackend::play(double rate)
{
    if (!m_start) {
        m_player.setPlaybackRate(rate);
        return m_player.play();
    }
    m_start->rate = rate;
    m_start->playing = true;
    if (!std::exchange(m_reloading, true)) {
        m_failureReported = false;
        m_player.setSource(QUrl());
        m_player.setSource(m_source);
    }
    if (m_start->position == 0)
        m_player.play();
}

void QtMediaBackend::takeStart()
{
    const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
    if (!m_start || !m_reloading || (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia))
        return;
    m_reloading = false;
    const Start start = *std::exchange(m_start, std::nullopt);
    if (start.position > 0)
        m_player.setPosition(start.position);
    m_player.setPlaybackRate(start.rate);
    if (start.playing)
        m_player.play();
}

void QtMediaBackend::pause()
{
    if (m_start)
        m_start->playing = false;
    m_player.pause();
}

bool QtMediaBackend::isRunning() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

double QtMediaBackend::position() const
{
    return double(m_start ? m_start->position : m_player.position()) / 1000.0;
}

void QtMediaBackend::setRate(double rate)
{
    if (m_start)
        m_start->rate = rate;
    else
        m_player.setPlaybackRate(rate);
}

void QtMediaBackend::setVolume(float volume)
{
    m_audio.setVolume(volume);
}

// The player takes a new position on its own schedule; the answer comes on a later turn, and only the
// latest seek counts as finished. Media that has not played yet starts there (a video shows the picture
// there meanwhile), or goes there once it has loaded again to play.
void QtMediaBackend::seek(double seconds, SeekDone done)
{
    const quint64 generation = ++m_seekGeneration;
    const qint64 position = qint64(seconds * 1000.0);
    if (m_start)
        m_start->position = position;
    if (!m_reloading)
        m_player.setPosition(position);
    QMetaObject::invokeMethod(
        this, [this, generation, done = std::move(done)] { done(generation == m_seekGeneration); },
        Qt::QueuedConnection);
}

void QtMediaBackend::setVideoOutput(QObject* output)
{
    m_player.setVideoOutput(output);
}
