#pragma once

#include "model/Result.h"
#include "model/WavHeader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

// Reads the samples of a RIFF/WAVE file a block at a time as mono floats in [-1, 1], so a long file is
// never held in memory in its stored form: integer PCM (8, 16, 24, 32 bit) and IEEE float (32, 64 bit),
// with the channels of each frame averaged.
class WhisperCppWavReader {
public:
    static constexpr qint64 blockFrames = 1 << 16;

    explicit WhisperCppWavReader(const QString& path);

    // Opens the file and reads its header; errors are those of WavHeader.
    Status open();
    const WavHeader& header() const { return m_header; }
    // Whether readBlock() can turn this encoding into floats.
    bool isSupported() const;
    // Appends the next block of at most blockFrames frames to mono; false once every frame was read.
    Result<bool> readBlock(std::vector<float>& mono);

private:
    QString m_path;
    QFile m_file;
    WavHeader m_header;
    qint64 m_framesLeft = 0;
    QByteArray m_bytes;
};
