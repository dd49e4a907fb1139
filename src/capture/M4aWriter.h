#pragma once

#include "model/Result.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct AVFormatContext;

// An ".m4a" file of AAC tracks fed with interleaved float samples. All tracks share one time origin, the
// capture time of the first written chunk; a track that starts later is led in with silence, so every
// track starts at 0. Time is counted in written samples, so chunks left out (a pause) leave no gap.
// At the end the shorter tracks are filled with silence, so all tracks end together. The file is written
// in fragments of half a second, each readable once written, so a crash keeps all but the last one.
class M4aWriter {
public:
    struct TrackFormat {
        int sampleRate;
        int channels;
        int bitRate;
    };

    static Result<std::unique_ptr<M4aWriter>> create(const QString& path, const QList<TrackFormat>& tracks);
    ~M4aWriter();
    M4aWriter(const M4aWriter&) = delete;
    M4aWriter& operator=(const M4aWriter&) = delete;

    Status write(int track, const float* interleaved, int frames, qint64 captureTimeUs);
    // Drains the encoders and writes the index; the file is complete afterwards.
    Status finish();
    // Closes without finishing and removes the partial file.
    void discard();
    QString path() const { return m_path; }
    int trackCount() const { return int(m_tracks.size()); }

private:
    class Track;
    M4aWriter(QString path, AVFormatContext* format);
    Status encode(Track& track, const float* interleaved, int frames);
    Status drain(Track& track, bool flush);
    Status padToCommonEnd();
    void close();

    QString m_path;
    AVFormatContext* m_format;
    std::vector<std::unique_ptr<Track>> m_tracks;
    bool m_hasOrigin = false;
    qint64 m_originUs = 0;
};
