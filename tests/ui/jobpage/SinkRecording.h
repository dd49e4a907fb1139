#pragma once

#include <QByteArray>
#include <QProcess>

#include <vector>

// What reaches the private sound server's null sink, recorded from its monitor by parec, with the moment
// of an action marked in it: the sink renders in real time, so a sample's place in the recording is the
// moment it was heard.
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
    // When, in seconds after the mark, each sound began that followed at least 50 ms of silence.
    std::vector<double> onsetsSinceMark();

private:
    void readAvailable();

    QProcess m_parec;
    QByteArray m_samples;
    qsizetype m_markedSample = 0;
};
