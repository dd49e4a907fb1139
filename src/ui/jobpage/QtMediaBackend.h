#pragma once

#include "ui/jobpage/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <optional>

// The media player of the running application: QtMultimedia, playing through GStreamer.
class QtMediaBackend : public MediaBackend {
    Q_OBJECT
public:
    explicit QtMediaBackend(QObject* parent = nullptr);

    void setSource(const QUrl& url) override;
    void play(double rate) override;
    void pause() override;
    bool isRunning() const override;
    double position() const override;
    void setRate(double rate) override;
    void setVolume(float volume) override;
    void seek(double seconds, SeekDone done) override;
    void setVideoOutput(QObject* output) override;

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    void takeStart();
    void fail(const QString& description);

    QMediaPlayer m_player;
    QAudioOutput m_audio;
    QUrl m_source;
    quint64 m_seekGeneration = 0;
    bool m_durationReported = false;
    // From the first Play until the media, loaded again for it, has taken its start.
    bool m_reloading = false;
    // One failure of a load may come both as an error and as invalid media.
    bool m_failureReported = false;
    // Until the media first plays: where and how fast it starts, and whether it is still to play, taken
    // once it is loaded again to play.
    struct Start {
        qint64 position = 0;
        double rate = 1.0;
        bool playing = false;
    };
    std::optional<Start> m_start;
};
