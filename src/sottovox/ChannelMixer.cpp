/*
 * Interleaved frames are reduced to one channel along one of three paths: a plain copy for a
 * single-channel source, one picked channel, or a sum scaled back to its loudest input. The mode
 * chooses between the last two, and an index the source lacks falls back to channel 0 instead of
 * failing. No state is kept between calls, so the scale of a sum is worked out afresh for each
 * buffer.
 */
#include "ChannelMixer.h"

#include "Logging.h"

#include <algorithm>
#include <cmath>

namespace sottovox {
namespace {

void copyChannel(const float* interleaved, std::size_t frames, int channels, int channel, std::vector<float>& mono)
{
    for (std::size_t i = 0; i < frames; ++i)
        mono[i] = interleaved[i * channels + channel];
}

// An absent or empty list means every channel. Indices out of range are dropped, so a list of only
// bad ones gives an empty result, which the caller must handle. A repeated index is kept and
// counts twice in the sum.
std::vector<int> selectedChannels(const ChannelMode& mode, int channels)
{
    std::vector<int> selected;
    if (!mode.channels() || mode.channels()->empty()) {
        for (int channel = 0; channel < channels; ++channel)
            selected.push_back(channel);
        return selected;
    }
    for (std::int64_t channel : *mode.channels()) {
        if (channel >= 0 && channel < channels)
            selected.push_back(static_cast<int>(channel));
    }
    return selected;
}

} // namespace

void ChannelMixer::mixToMono(const float* interleaved, std::size_t frames, int channels, const ChannelMode& mode,
                             std::vector<float>& mono)
{
    mono.resize(frames);
    if (channels <= 1) {
        std::copy(interleaved, interleaved + frames, mono.begin());
        return;
    }
    if (mode.isSpecificChannel()) {
        std::int64_t channel = mode.channel();
        copyChannel(interleaved, frames, channels, channel >= 0 && channel < channels ? static_cast<int>(channel) : 0,
                    mono);
        return;
    }
    std::vector<int> selected = selectedChannels(mode, channels);
    if (selected.empty()) {
        copyChannel(interleaved, frames, channels, 0, mono);
        Logging::debug("No valid channel indices provided, defaulting to first channel");
        return;
    }
    // One pass sums the channels and measures every peak; a second scales the sum to the loudest one's.
    std::vector<float> peaks(selected.size(), 0.0f);
    float sumPeak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = interleaved + i * channels;
        float sum = 0;
        for (std::size_t k = 0; k < selected.size(); ++k) {
            float sample = frame[selected[k]];
            sum += sample;
            peaks[k] = std::max(peaks[k], std::fabs(sample));
        }
        mono[i] = sum;
        sumPeak = std::max(sumPeak, std::fabs(sum));
    }
    // The selection is not empty here, so there is a peak to dereference.
    float inputPeak = *std::max_element(peaks.begin(), peaks.end());
    // With inputs peaking at 0.5 and 0.3 and a sum peaking at 0.8, the scale is 0.625 and the
    // result peaks at 0.5 again. The floor of 0.0001 prevents a division by zero on silence or
    // when channels cancel out.
    float scale = inputPeak / std::max(sumPeak, 0.0001f);
    for (float& sample : mono)
        sample *= scale;
}

} // namespace sottovox
