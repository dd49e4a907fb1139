#pragma once

#include "ChannelMode.h"

#include <cstddef>
#include <vector>

namespace sottovox {

// Reduces interleaved frames to one channel by a channel mode.
class ChannelMixer {
public:
    // `mono` receives `frames` samples. A sum ends with the peak of its loudest selected channel.
    static void mixToMono(const float* interleaved, std::size_t frames, int channels, const ChannelMode& mode,
                          std::vector<float>& mono);
};

} // namespace sottovox
