#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Reads RIFF WAVE files: integer PCM (8, 16, 24, 32 bit) and IEEE float (32, 64 bit).
class WhisperCppWavReader {
public:
    enum class Encoding { integer, floatingPoint, other };

    struct Audio {
        int sampleRate = 0;
        int channels = 0;
        Encoding encoding = Encoding::other;
        int bitsPerSample = 0;
        QByteArray data; // interleaved frames as stored

        qsizetype frameCount() const;
        // Whether toFloat() can read this encoding and layout.
        bool isSupported() const;
        // The samples as floats in [-1, 1], interleaved; empty when not supported.
        std::vector<float> toFloat() const;
    };

    static Result<Audio> read(const QString& path);
};
