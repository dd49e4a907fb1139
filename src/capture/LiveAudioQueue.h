#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

// One captured block as the recorder handed it over: interleaved samples, when its first frame was captured,
// and which of the recording's tracks it belongs to.
struct LiveBlock {
    std::vector<float> interleaved;
    int channels = 1;
    int sampleRate = 16000;
    qint64 captureUs = 0;
    int track = 0;

    double seconds() const { return double(interleaved.size()) / channels / sampleRate; }
};

// Copies of captured blocks on their way from the recorder to the live reader. The recorder's side
// never waits for the reader: the lock guards only a move, and when more than `capacitySeconds` wait,
// the oldest go (counted, so the reader knows how much it never heard).
class LiveAudioQueue {
public:
    explicit LiveAudioQueue(double capacitySeconds) : m_capacitySeconds(capacitySeconds) {}

    void push(LiveBlock block);
    // Waits until blocks wait or the queue is closed; returns them all, and adds the seconds dropped since
    // the last call to `dropped` (of the track that lost the most: the tracks play side by side). Empty
    // only when closed and drained.
    std::vector<LiveBlock> takeAll(double& dropped);
    // No block follows; the reader gets what waits, then nothing.
    void close();

private:
    const double m_capacitySeconds;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<LiveBlock> m_blocks;
    double m_queuedSeconds = 0;
    std::map<int, double> m_droppedSeconds;
    bool m_closed = false;
};
