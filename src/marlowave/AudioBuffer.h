#pragma once

#include "AudioFormat.h"

#include <cstdint>
#include <vector>

namespace marlowave {

// Float samples in a format: interleaved frames, or one run of frameLength samples per channel.
struct AudioBuffer {
    AudioFormat format;
    std::int64_t frameLength = 0;
    std::vector<float> samples;

    float sample(std::int64_t frame, int channel) const
    {
        return format.interleaved ? samples[static_cast<size_t>(frame * format.channelCount + channel)]
                                  : samples[static_cast<size_t>(channel * frameLength + frame)];
    }
};

}
