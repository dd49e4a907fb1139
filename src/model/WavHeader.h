#pragma once

#include "model/Result.h"

#include <QString>

class QIODevice;

// The format of a RIFF/WAVE file and where its samples lie, read by walking the chunks up to "data"
// without loading the samples. Writers may put other chunks (such as "LIST") before "data", so no fixed
// header size is assumed. Values no real file can have (0 or 65535 channels, a rate of 0) are refused.
class WavHeader {
public:
    enum class Encoding { integer, floatingPoint, other };
    // Why a file was refused, so callers can tell a file that is not a WAV from a broken one.
    enum Code { cannotOpen = 1, notWav = 2, noData = 3, impossibleFormat = 4 };

    static constexpr int maxChannels = 64;
    static constexpr int maxSampleRate = 1536000;
    // Streaming writers leave the data size open with this value; the samples then run to the end.
    static constexpr quint32 unknownSize = 0xFFFFFFFF;

    // Errors are in the domain "WavHeader" with a Code and a message that names path.
    static Result<WavHeader> read(const QString& path);
    static Result<WavHeader> read(QIODevice& file, const QString& path);

    int formatTag = 0; // for extensible files, the tag of the sub-format
    Encoding encoding = Encoding::other;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0; // the bytes of "data" present in the file
    quint32 declaredDataBytes = 0;
    quint32 declaredRiffBytes = 0;
    qint64 fileSize = 0;

    // 16 kHz, one channel, 16-bit signed integers: the one format the engines read.
    bool isPcm16kMono() const;
    // The sizes in the header agree with the file: nothing was cut off after the header was written.
    bool isComplete() const;
    // Bytes of one frame (a sample of every channel) for integer and float encodings, else 0.
    int frameBytes() const;
    qint64 frameCount() const;
};
