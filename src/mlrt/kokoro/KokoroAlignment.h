#pragma once

#include <cstdint>
#include <vector>

namespace mlrt {

// From the text graph's durations to the acoustic graph's frames: whole frames per token and, frame by
// frame, the token each one repeats.
namespace KokoroAlignment {

// Each duration rounded half to even, at least 1 frame, and the total held to maxFrames by taking the
// excess from the last tokens (a chunk longer than the model's audio loses its end, never its start).
std::vector<int32_t> frames(const std::vector<float>& durations, int64_t maxFrames);
// Token index of every frame: token i repeated frames[i] times.
std::vector<int32_t> frameTokens(const std::vector<int32_t>& frames);

}

}
