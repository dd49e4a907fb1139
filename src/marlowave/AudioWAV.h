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
};

}
