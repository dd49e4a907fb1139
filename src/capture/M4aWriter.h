#pragma once

#include "model/Result.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;

// An ".m4a" file of AAC tracks fed with interleaved float samples, each chunk laid at its time on the
// recording's clock: a stretch that got no sound is silence and a chunk that overlaps what is written
// loses the overlap, so the tracks keep in step with the clock and with each other within one AAC frame.
// At the end every track is filled with silence up to the recording's end. The file is written in
// fragments, the first as soon as there is sound and then every quarter second of recording time, each
// readable once written, so a crash loses at most the last one.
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

    // atUs: the recording time of the chunk's first frame. Once a write failed, every later one fails alike:
    // the file holds nothing after the failure.
    Status write(int track, const float* interleaved, int frames, qint64 atUs);
    // Fills every track up to the recording's end, drains the encoders and writes the index; the file is
    // complete afterwards.
    Status finish(qint64 endUs);
    // Closes without finishing and removes the partial file.
    void discard();
    QString path() const { return m_path; }
    int trackCount() const { return int(m_tracks.size()); }

private:
    class Track;
    M4aWriter(QString path, AVFormatContext* format);
    Status encode(Track& track, const float* interleaved, int frames);
    Status encodeSilence(Track& track, qint64 frames);
    Status drain(Track& track, bool flush);
    Status writePacket(Track& track);
    Status flushFragment();
    Status padTo(qint64 endUs);
    void close();

    Status written(Status status);

    QString m_path;
    AVFormatContext* m_format;
    std::optional<AppError> m_failure;
    std::vector<std::unique_ptr<Track>> m_tracks;
    // Packets written since the last fragment, and the recording time that fragment reached.
    bool m_unflushed = false;
    std::optional<qint64> m_flushedUs;
};
