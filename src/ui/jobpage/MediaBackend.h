#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// The little the job page's player needs of a media player, so tests can drive a scripted one.
// Times are seconds.
class MediaBackend : public QObject {
    Q_OBJECT
public:
    using SeekDone = std::function<void(bool finished)>;

    using QObject::QObject;
    ~MediaBackend() override;

    // Replaces the current item; an empty URL leaves the player without one.
    virtual void setSource(const QUrl& url) = 0;
    // Starts playback at once at the given rate.
    virtual void play(double rate) = 0;
    virtual void pause() = 0;
    // True while the media advances (a rate other than 0).
    virtual bool isRunning() const = 0;
    virtual double position() const = 0;
    // Changes the rate of a running playback.
    virtual void setRate(double rate) = 0;
    virtual void setVolume(float volume) = 0;
    // done runs once, later: finished is false when a newer seek overtook this one.
    virtual void seek(double seconds, SeekDone done) = 0;
    // Where the picture goes (a QML VideoOutput); the audio layout gives none.
    virtual void setVideoOutput(QObject* output) = 0;

signals:
    void durationLoaded(double seconds);
    void durationFailed(const QString& description);
    // The media loaded but then could not be played (gone or unreadable since, or the player failed).
    void playbackFailed(const QString& description);
    void endReached();
};
