/*
 * Converts interleaved audio to mono at a new rate, piece by piece. make decides the route once:
 * no resampler for equal rates, the linear one, or the audioio one. Each push averages the
 * channels into m_mono and sends that through the chosen route to out; finish must follow the last
 * push, because the audioio resampler may still hold samples.
 */
#include "MonoStreamConverter.h"

namespace marlowave {

// Overwrites mono, whatever its earlier size. At least one channel is required, since the first
// sample of each frame is read unconditionally. A stereo frame of 0.25 and 0.75 sums to 1.0 and is
// scaled by 0.5 to 0.5.
void downmixInterleaved(const float* interleaved, std::int64_t frames, int channels, std::vector<float>& mono)
{
    mono.resize(static_cast<size_t>(frames));
    if (channels == 1) {
        std::copy(interleaved, interleaved + frames, mono.begin());
        return;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::int64_t i = 0; i < frames; ++i) {
        const float* frame = interleaved + i * channels;
        float sum = frame[0];
        for (int c = 1; c < channels; ++c)
            sum += frame[c];
        mono[static_cast<size_t>(i)] = sum * scale;
    }
}

MonoStreamConverter::MonoStreamConverter(int channels, std::optional<audioio::Resampler> resampler,
                                         std::optional<LinearResampler> linear)
    : m_channels(channels), m_resampler(std::move(resampler)), m_linear(std::move(linear))
{
}

Result<MonoStreamConverter> MonoStreamConverter::make(double inputRate, int channels, double outputRate, Method method,
                                                      std::int64_t totalFrames)
{
    // Written as negated comparisons so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(inputRate > 0) || !(outputRate > 0) || channels < 1)
        return Error{Error::Kind::audioConversion, "Failed to create audio converter"};
    // With both resamplers absent, push only downmixes and appends, whichever method was asked
    // for.
    if (inputRate == outputRate)
        return MonoStreamConverter(channels, std::nullopt, std::nullopt);
    if (method == Method::linear)
        return MonoStreamConverter(channels, std::nullopt, LinearResampler(inputRate, outputRate, totalFrames));
    auto resampler = audioio::Resampler::make(inputRate, outputRate);
    if (!resampler)
        return Error{Error::Kind::audioConversion, "Failed to create audio converter: " + resampler.error().message()};
    return MonoStreamConverter(channels, std::move(resampler.value()), std::nullopt);
}

Status MonoStreamConverter::push(const float* interleaved, std::int64_t frames, std::vector<float>& out)
{
    // m_mono is a member so that its storage is reused from one push to the next.
    downmixInterleaved(interleaved, frames, m_channels, m_mono);
    if (m_linear) {
        m_linear->push(m_mono.data(), frames, out);
        return std::nullopt;
    }
    if (!m_resampler) {
        out.insert(out.end(), m_mono.begin(), m_mono.end());
        return std::nullopt;
    }
    if (auto error = m_resampler->process(m_mono.data(), m_mono.size(), out))
        return Error{Error::Kind::audioConversion, "Audio conversion failed: " + error->message()};
    return std::nullopt;
}

Status MonoStreamConverter::finish(std::vector<float>& out)
{
    // The linear and equal-rate routes add nothing here.
    if (!m_resampler)
        return std::nullopt;
    if (auto error = m_resampler->flush(out))
        return Error{Error::Kind::audioConversion, "Audio conversion failed: " + error->message()};
    return std::nullopt;
}

}
