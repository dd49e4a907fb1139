#pragma once

#include "model/Result.h"

#include <QString>

#include <vector>

// Reads an audio file into the samples whisper.cpp takes: 32-bit float, 16 kHz, one channel.
class WhisperCppAudioLoader {
public:
    static constexpr int sampleRate = 16000;

    // A file already at 16 kHz mono gives exactly its frames; others are mixed down and resampled.
    static Result<std::vector<float>> loadAudioFile(const QString& path);
};
