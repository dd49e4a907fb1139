#pragma once

#include <ggml.h>

#include <cstdint>
#include <vector>

namespace mlrt {

// The decoder's inverse STFT (periodic Hann window, centred frames) as two graph operations: each
// frame's inverse real DFT, windowed, from its magnitudes and phases; then the frames overlapped, added
// and divided by the window's summed square. The bases live here; the graphs that use them must not
// outlive it.
class KokoroInverseStft {
public:
    KokoroInverseStft(int64_t fftSize, int64_t hop);

    int64_t bins() const { return m_fftSize / 2 + 1; }
    // magnitude and phase [bins, frames] to audio [hop * (frames - 1)], the centre padding trimmed.
    ggml_tensor* apply(ggml_context* ctx, ggml_tensor* magnitude, ggml_tensor* phase) const;

private:
    static void frames(ggml_tensor* dst, int ith, int nth, void* self);
    static void overlapAdd(ggml_tensor* dst, int ith, int nth, void* self);

    int64_t m_fftSize;
    int64_t m_hop;
    std::vector<float> m_cosine;  // [fft size][bins], window folded in
    std::vector<float> m_sine;
    std::vector<float> m_window;
};

}
