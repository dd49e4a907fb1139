#pragma once

#include "LinearResampler.h"
#include "Result.h"

#include <audioio/Resampler.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace marlowave {

// Interleaved frames of any channel count to mono at a target rate, a piece at a time: channels are
// averaged, then resampled by the high-quality resampler or, where asked, by linear interpolation.
class MonoStreamConverter {
public:
    enum class Method { highQuality, linear };

    static Result<MonoStreamConverter> make(double inputRate, int channels, double outputRate, Method method,
                                            std::int64_t totalFrames);

    Status push(const float* interleaved, std::int64_t frames, std::vector<float>& out);
    // Ends the stream; the high-quality resampler gives up its filter's tail.
    Status finish(std::vector<float>& out);

private:
    MonoStreamConverter(int channels, std::optional<audioio::Resampler> resampler,
                        std::optional<LinearResampler> linear);

    int m_channels;
    std::optional<audioio::Resampler> m_resampler;
    std::optional<LinearResampler> m_linear;
    std::vector<float> m_mono;
};

// Averages the channels of interleaved frames, adding them in channel order and scaling by 1 / channels.
void downmixInterleaved(const float* interleaved, std::int64_t frames, int channels, std::vector<float>& mono);

}
