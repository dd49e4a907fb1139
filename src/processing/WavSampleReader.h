#pragma once

#include "model/Result.h"

#include <QString>

#include <vector>

class QIODevice;

// The samples of a 16-bit PCM WAV file as floats in -1...1, for diarisation. The samples are found by
// walking the RIFF chunks to "data" (other chunks such as "LIST" may come first) and read block by block,
// so neither header bytes nor the whole file end up in memory.
class WavSampleReader {
public:
    static constexpr qint64 blockBytes = 64 * 1024;

    static Result<std::vector<float>> read(const QString& path);
    static Result<std::vector<float>> read(QIODevice& file, const QString& path);
};
