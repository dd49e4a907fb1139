#pragma once

#include <ggml.h>

#include <cstdint>
#include <vector>

namespace mlrt {

// The generator's excitation: the pitch curve, held for upsampleScale samples a point, drives nine
// harmonic sines at 24 kHz (noise where unvoiced); they merge into one signal whose short-time
// spectrum (magnitude and phase, centred Hann frames) feeds the generator. The arithmetic follows the
// reference's f32 order, so the same inputs give the same signal.
class KokoroHarmonicSource {
public:
    static constexpr int harmonics = 9;

    KokoroHarmonicSource(int64_t upsampleScale, int64_t fftSize, int64_t hop);

    // f0 [points] in Hz; phases [harmonics], radians added to each harmonic; noise [harmonics, samples]
    // of unit variance, or nullptr for none; the merge's weight [harmonics, 1] and bias [1].
    // Result [fftSize + 2, samples / hop + 1]: the bins' magnitudes, then their phases.
    ggml_tensor* apply(ggml_context* ctx, ggml_tensor* f0, ggml_tensor* phases, ggml_tensor* noise, ggml_tensor* weight,
                       ggml_tensor* bias) const;

private:
    static void sineSource(ggml_tensor* dst, int ith, int nth, void* self);
    static void spectrum(ggml_tensor* dst, int ith, int nth, void* self);
    std::vector<float> downsampledPhases(const float* f0, int64_t points) const;

    int64_t m_scale;
    int64_t m_fftSize;
    int64_t m_hop;
    std::vector<double> m_window;  // periodic Hann
    std::vector<double> m_cosine;  // [bins][fft size]
    std::vector<double> m_sine;
};

}
