#pragma once

#include "model/Result.h"
#include "model/WavHeader.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

// Reads the samples of a 16 kHz mono 16-bit WAV file block by block, from wherever its "data" chunk lies.
class Pcm16WavReader {
public:
    explicit Pcm16WavReader(const QString& path);

    // Opens the file and finds its samples; any other format is refused with a message naming it.
    Status open();
    const WavHeader& header() const { return m_header; }
    // Replaces `samples` with the next frames, at most `maxFrames`; empty once all were read.
    Status read(std::vector<int16_t>& samples, qint64 maxFrames);

private:
    QString m_path;
    QFile m_file;
    WavHeader m_header;
    qint64 m_framesLeft = 0;
};
