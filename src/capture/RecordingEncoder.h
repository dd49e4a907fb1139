#pragma once

#include "capture/M4aWriter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A recording's file, encoded and written on a thread of its own: the window's thread only copies each block
// into a queue, so a machine too busy to encode in time, or a disk slow to take the file, never keeps the
// window from answering. Blocks are written in the order they were queued.
class RecordingEncoder {
public:
    static Result<std::unique_ptr<RecordingEncoder>> create(const QString& path,
                                                            const QList<M4aWriter::TrackFormat>& tracks);
    // Discards a file that was never finished.
    ~RecordingEncoder();
    RecordingEncoder(const RecordingEncoder&) = delete;
    RecordingEncoder& operator=(const RecordingEncoder&) = delete;

    // Queues a copy of the block and returns at once, with the failure of an earlier block if one failed:
    // from then on nothing more is written.
    Status write(int track, const float* interleaved, int frames, qint64 atUs);
    // Waits until every queued block is written, then finishes the file as M4aWriter::finish does.
    Status finish(qint64 endUs);
    // Drops what waits and removes the partial file.
    void discard();
    QString path() const { return m_writer->path(); }
    int trackCount() const { return m_writer->trackCount(); }

private:
    struct Block {
        int track;
        std::vector<float> interleaved;
        int frames;
        qint64 atUs;
    };

    RecordingEncoder(std::unique_ptr<M4aWriter> writer, QList<M4aWriter::TrackFormat> tracks);
    void run();
    void stop(bool dropQueued);

    std::unique_ptr<M4aWriter> m_writer;
    const QList<M4aWriter::TrackFormat> m_tracks;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Block> m_blocks;
    Status m_failure;
    bool m_closed = false;
    bool m_done = false;
    std::thread m_thread;
};
