#pragma once

#include "ui/jobpage/MediaBackend.h"

#include <QList>

// A media player whose clock moves only when a test says so. Seeks wait until the test finishes or
// interrupts them; every call is recorded.
class FakeMediaBackend : public MediaBackend {
    Q_OBJECT
public:
    struct Seek {
        double seconds = 0;
        SeekDone done;
    };

    using MediaBackend::MediaBackend;

    void setSource(const QUrl& url) override { source = url; }
    void play(double rate) override;
    void pause() override;
    bool isRunning() const override { return rate != 0; }
    double position() const override { return clock; }
    void setRate(double value) override;
    void setVolume(float value) override { volume = value; }
    void seek(double seconds, SeekDone done) override;
    void setVideoOutput(QObject* output) override { videoOutput = output; }

    // Completes the oldest waiting seek (moving the clock there) or reports it overtaken.
    void finishSeek(bool finished = true);
    void finishAllSeeks();
    void reportDuration(double seconds) { emit durationLoaded(seconds); }
    void failDuration(const QString& description) { emit durationFailed(description); }
    void failPlayback(const QString& description) { emit playbackFailed(description); }
    void reachEnd();

    QUrl source;
    double clock = 0;
    double rate = 0;
    // The rate the last start of playback asked for.
    double lastPlayRate = 0;
    float volume = 1;
    QObject* videoOutput = nullptr;
    QList<Seek> seeks;
    QList<double> seekLog;
};
