#include "KokoroHarmonicSource.h"

#include <algorithm>
#include <cmath>

namespace mlrt {

namespace {

constexpr float sampleRate = 24000.0f;
constexpr float sineAmplitude = 0.1f;
constexpr float voicedNoise = 0.003f;
constexpr float unvoicedNoise = float(0.1 / 3.0);
constexpr float voicedThreshold = 10.0f;

// The remainder with the divisor's sign, as the reference takes it.
float wrapped(float value)
{
    float rest = std::fmod(value, 1.0f);
    if (rest != 0.0f && rest < 0.0f)
        rest += 1.0f;
    return rest;
}

// The part of [0, count) that thread ith of nth works on.
std::pair<int64_t, int64_t> share(int64_t count, int ith, int nth)
{
    const int64_t each = (count + nth - 1) / nth;
    return {std::min(count, each * ith), std::min(count, each * (ith + 1))};
}

const float* floats(const ggml_tensor* t)
{
    return static_cast<const float*>(t->data);
}

}

KokoroHarmonicSource::KokoroHarmonicSource(int64_t upsampleScale, int64_t fftSize, int64_t hop)
    : m_scale(upsampleScale), m_fftSize(fftSize), m_hop(hop), m_window(size_t(fftSize))
{
    const int64_t bins = fftSize / 2 + 1;
    // Mirrored halves are bitwise equal, so a frame symmetric about its centre has no sine part.
    for (int64_t i = 0; i <= fftSize / 2; ++i)
        m_window[size_t(i)] = m_window[size_t((fftSize - i) % fftSize)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(fftSize));
    m_cosine.resize(size_t(bins * fftSize));
    m_sine.resize(size_t(bins * fftSize));
    for (int64_t k = 0; k < bins; ++k)
        for (int64_t i = 0; i < fftSize; ++i) {
            const double angle = 2.0 * M_PI * double(k * i) / double(fftSize);
            m_cosine[size_t(k * fftSize + i)] = std::cos(angle);
            m_sine[size_t(k * fftSize + i)] = 2 * k == fftSize ? 0.0 : std::sin(angle);
        }
}

ggml_tensor* KokoroHarmonicSource::apply(ggml_context* ctx, ggml_tensor* f0, ggml_tensor* phases, ggml_tensor* noise,
                                         ggml_tensor* weight, ggml_tensor* bias) const
{
    const int64_t samples = f0->ne[0] * m_scale;
    ggml_tensor* args[] = {f0, phases, weight, bias, noise};
    auto* self = const_cast<KokoroHarmonicSource*>(this);
    ggml_tensor* source = ggml_custom_4d(ctx, GGML_TYPE_F32, samples, 1, 1, 1, args, noise ? 5 : 4, sineSource, GGML_N_TASKS_MAX, self);
    ggml_tensor* spectrumArgs[] = {source};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, m_fftSize + 2, samples / m_hop + 1, 1, 1, spectrumArgs, 1, spectrum, GGML_N_TASKS_MAX, self);
}

// Each harmonic's phase at the curve's rate, in radians, [points][harmonics]: the per-sample phase
// increments are constant over a point, so averaging two of them down to the curve's rate keeps them.
std::vector<float> KokoroHarmonicSource::downsampledPhases(const float* f0, int64_t points) const
{
    std::vector<float> phases(size_t(points * harmonics));
    for (int h = 0; h < harmonics; ++h) {
        double sum = 0.0;
        for (int64_t i = 0; i < points; ++i) {
            sum += double(wrapped(f0[i] * float(h + 1) / sampleRate));
            phases[size_t(i * harmonics + h)] = float(sum) * 2.0f * float(M_PI) * float(m_scale);
        }
    }
    return phases;
}

void KokoroHarmonicSource::sineSource(ggml_tensor* dst, int ith, int nth, void* self)
{
    const auto& source = *static_cast<const KokoroHarmonicSource*>(self);
    const float* f0 = floats(dst->src[0]);
    const float* offsets = floats(dst->src[1]);
    const float* weight = floats(dst->src[2]);
    const float bias = floats(dst->src[3])[0];
    const float* noise = dst->src[4] ? floats(dst->src[4]) : nullptr;
    const int64_t points = dst->src[0]->ne[0];
    const std::vector<float> phases = source.downsampledPhases(f0, points);
    const float step = float(1.0 / double(source.m_scale));
    auto* out = static_cast<float*>(dst->data);
    const auto [begin, end] = share(dst->ne[0], ith, nth);
    for (int64_t j = begin; j < end; ++j) {
        // Linear interpolation back to the audio rate, half-pixel centred, as the reference does.
        const float position = std::max(0.0f, step * (float(j) + 0.5f) - 0.5f);
        const auto i0 = std::min(int64_t(std::floor(position)), points - 1);
        const int64_t i1 = std::min(i0 + 1, points - 1);
        const float lambda = std::clamp(position - float(i0), 0.0f, 1.0f);
        const float voiced = f0[j / source.m_scale] > voicedThreshold ? 1.0f : 0.0f;
        const float noiseAmplitude = voiced * voicedNoise + (1.0f - voiced) * unvoicedNoise;
        float merged = bias;
        for (int h = 0; h < harmonics; ++h) {
            const float phase = (1.0f - lambda) * phases[size_t(i0 * harmonics + h)] + lambda * phases[size_t(i1 * harmonics + h)];
            float wave = std::sin(phase + offsets[h]) * sineAmplitude * voiced;
            if (noise)
                wave += noiseAmplitude * noise[j * harmonics + h];
            merged += weight[h] * wave;
        }
        out[j] = std::tanh(merged);
    }
}

void KokoroHarmonicSource::spectrum(ggml_tensor* dst, int ith, int nth, void* self)
{
    const auto& source = *static_cast<const KokoroHarmonicSource*>(self);
    const float* signal = floats(dst->src[0]);
    const int64_t samples = dst->src[0]->ne[0];
    const int64_t n = source.m_fftSize;
    const int64_t bins = n / 2 + 1;
    // Centred frames: the signal mirrored (without repeating its ends) past both ends.
    auto at = [&](int64_t index) {
        while (index < 0 || index >= samples)
            index = index < 0 ? -index : 2 * (samples - 1) - index;
        return signal[index];
    };
    std::vector<double> frame(static_cast<size_t>(n));
    auto* out = static_cast<float*>(dst->data);
    const auto [begin, end] = share(dst->ne[1], ith, nth);
    for (int64_t f = begin; f < end; ++f) {
        for (int64_t i = 0; i < n; ++i)
            frame[size_t(i)] = (samples > 1 ? at(f * source.m_hop + i - n / 2) : signal[0]) * source.m_window[size_t(i)];
        float* column = out + f * (n + 2);
        for (int64_t k = 0; k < bins; ++k) {
            double re = 0.0;
            double im = 0.0;
            for (int64_t i = 0; i < n; ++i)
                re += frame[size_t(i)] * source.m_cosine[size_t(k * n + i)];
            // Sample i and its mirror n - i share one sine, of opposite signs: an exactly real bin gets
            // +0, the phase 0 or pi, never the sign of a rounding error.
            for (int64_t i = 1; i < n / 2; ++i)
                im += (frame[size_t(n - i)] - frame[size_t(i)]) * source.m_sine[size_t(k * n + i)];
            column[k] = float(std::hypot(re, im));
            column[bins + k] = float(std::atan2(im, re));
        }
    }
}

}
