#pragma once

#include "ui/jobpage/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>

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

    QMediaPlayer m_player;
    QAudioOutput m_audio;
    quint64 m_seekGeneration = 0;
    bool m_durationReported = false;
};
