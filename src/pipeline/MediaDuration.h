#pragma once

#include <QString>

#include <functional>

class QObject;
class TranscribeJob;

// Reads a media file's length in seconds from ffmpeg's description of it, without blocking the caller.
class MediaDuration {
public:
    // Hands the seconds to done on the caller's thread, or 0 when the length is unknown or not finite.
    // Nothing is handed over once context has been destroyed.
    static void read(const QString& path, QObject* context, std::function<void(double)> done);
    // Hands ffmpeg's whole description of the file to done on the caller's thread (empty when ffmpeg
    // cannot be started). Nothing is handed over once context has been destroyed.
    static void list(const QString& path, QObject* context, std::function<void(const QString&)> done);
    // Reads the length into the job's duration, then calls save; a job deleted meanwhile is left alone.
    static void readInto(TranscribeJob& job, const QString& path, QObject* context, std::function<void()> save);
};
