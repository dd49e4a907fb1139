#pragma once

#include <array>
#include <vector>

namespace marlowave {

// Per-frame activity (0 or 1) of a chunk's three local speakers, by batch and frame.
using FrameActivity = std::array<float, 3>;
using SpeakerActivity = std::vector<std::vector<FrameActivity>>;

}
