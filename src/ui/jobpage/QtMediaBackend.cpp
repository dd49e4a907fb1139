#include "ui/jobpage/QtMediaBackend.h"

QtMediaBackend::QtMediaBackend(QObject* parent) : MediaBackend(parent)
{
    m_player.setAudioOutput(&m_audio);
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtMediaBackend::onStatus);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
        if (!std::exchange(m_durationReported, true))
            emit durationFailed(message);
    });
}

void QtMediaBackend::setSource(const QUrl& url)
{
    m_durationReported = false;
    m_player.setSource(url);
}

void QtMediaBackend::onStatus(QMediaPlayer::MediaStatus status)
{
    if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) && !m_durationReported) {
        m_durationReported = true;
        emit durationLoaded(double(m_player.duration()) / 1000.0);
    } else if (status == QMediaPlayer::InvalidMedia && !std::exchange(m_durationReported, true)) {
        emit durationFailed(m_player.errorString().isEmpty() ? QStringLiteral("The media cannot be played.")
                                                             : m_player.errorString());
    } else if (status == QMediaPlayer::EndOfMedia) {
        emit endReached();
    }
}

void QtMediaBackend::play(double rate)
{
    m_player.setPlaybackRate(rate);
    m_player.play();
}

void QtMediaBackend::pause()
{
    m_player.pause();
}

bool QtMediaBackend::isRunning() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

double QtMediaBackend::position() const
{
    return double(m_player.position()) / 1000.0;
}

void QtMediaBackend::setRate(double rate)
{
    m_player.setPlaybackRate(rate);
}

void QtMediaBackend::setVolume(float volume)
{
    m_audio.setVolume(volume);
}

// The player takes a new position on its own schedule; the answer comes on a later turn, and only the
// latest seek counts as finished.
void QtMediaBackend::seek(double seconds, SeekDone done)
{
    const quint64 generation = ++m_seekGeneration;
    m_player.setPosition(qint64(seconds * 1000.0));
    QMetaObject::invokeMethod(
        this, [this, generation, done = std::move(done)] { done(generation == m_seekGeneration); },
        Qt::QueuedConnection);
}

void QtMediaBackend::setVideoOutput(QObject* output)
{
    m_player.setVideoOutput(output);
}
