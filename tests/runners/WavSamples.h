#pragma once

#include "engines/runners/Pcm16WavReader.h"

#include <QString>

#include <vector>

// A 16 kHz mono 16-bit WAV file's samples as floats in [-1, 1); empty when it cannot be read.
inline std::vector<float> wavSamples(const QString& path)
{
    Pcm16WavReader reader(path);
    std::vector<float> samples;
    if (reader.open())
        return samples;
    std::vector<int16_t> block;
    while (!reader.read(block, 16000) && !block.empty())
        for (int16_t sample : block)
            samples.push_back(float(sample) / 32768.0f);
    return samples;
}
