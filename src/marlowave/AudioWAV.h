#pragma once

#include "Result.h"

#include <cstdint>
#include <vector>

namespace marlowave {

// Float samples as the bytes of a mono 16-bit PCM WAV file, normalised so the loudest sample is full scale.
class AudioWAV {
public:
    // Refused when the samples or the rate do not fit the format's 32-bit fields.
    static Result<std::vector<std::uint8_t>> makeWavData(const std::vector<float>& samples, double sampleRate);
    // The same file in pieces, for audio written as it is made: the 44-byte header for `sampleCount`
    // samples, and one sample's two bytes, given the loudest magnitude of all of them.
    static Result<std::vector<std::uint8_t>> makeWavHeader(std::uint64_t sampleCount, double sampleRate);
    static void appendSample(std::vector<std::uint8_t>& out, float sample, float peak);
};

}
