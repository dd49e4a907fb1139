#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdint>
#include <vector>

// What reaches the private sound server's null sink, recorded from its monitor by parec, with the moment
// of an action marked in it: the sink renders in real time, so a sample's place in the recording is the
// moment it was heard. The recorder asks for a desktop sink's latency: one asking for 10 ms made the sink
// render 10 ms blocks for everyone, which hid a player whose clock lags its sound by the sink's latency.
// So the recording arrives in blocks, and a mark counts the time since the last block arrived as recorded.
class SinkRecording {
public:
    static constexpr int rate = 8000;

    SinkRecording();
    ~SinkRecording();

    // True once the recording delivers sound, so a mark made afterwards lands in it; false when parec
    // could not start or ended.
    bool start();
    // Marks now: onsets are measured from here.
    void mark();
    // Seconds recorded since the mark.
    double secondsSinceMark();
    // Seconds passed since the mark, recorded or not yet.
    double wallSecondsSinceMark() const { return m_sinceMark.elapsed() / 1000.0; }
    // When, in seconds after the mark, each sound began that followed at least 50 ms of silence.
    std::vector<double> onsetsSinceMark();

private:
    void readAvailable();
    qsizetype recordedSamples() const { return m_samples.size() / qsizetype(sizeof(int16_t)); }

    QProcess m_parec;
    QByteArray m_samples;
    qsizetype m_markedSample = 0;
    QElapsedTimer m_sinceLastBlock;
    QElapsedTimer m_sinceMark;
};
