#pragma once

#include <cstddef>
#include <vector>

// Band-limited sample-rate conversion of mono audio (windowed sinc), so downsampling does not alias.
namespace WhisperCppResampler {

// Converts `input` at `fromRate` to exactly `outputCount` samples at `toRate`.
std::vector<float> resample(const std::vector<float>& input, int fromRate, int toRate, size_t outputCount);

// Averages interleaved channels into one.
std::vector<float> downmix(const std::vector<float>& interleaved, int channels);

}
