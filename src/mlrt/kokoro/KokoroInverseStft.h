#pragma once

#include <ggml.h>

#include <cstdint>
#include <vector>

namespace mlrt {

// The decoder's inverse STFT (periodic Hann window, centred frames) as graph operations: each frame's
// inverse real DFT, windowed, is two matrix products, then the frames are overlapped, added and divided
// by the window's summed square. The bases live here; the graphs that use them must not outlive it.
class KokoroInverseStft {
public:
    KokoroInverseStft(int64_t fftSize, int64_t hop);

    int64_t bins() const { return m_fftSize / 2 + 1; }
    // magnitude and phase [bins, frames] to audio [hop * (frames - 1)], the centre padding trimmed.
    ggml_tensor* apply(ggml_context* ctx, ggml_tensor* magnitude, ggml_tensor* phase) const;

private:
    static void overlapAdd(ggml_tensor* dst, int ith, int nth, void* self);
    ggml_tensor* basis(ggml_context* ctx, const std::vector<float>& values) const;

    int64_t m_fftSize;
    int64_t m_hop;
    std::vector<float> m_cosine;  // [fft size][bins], window folded in
    std::vector<float> m_sine;
    std::vector<float> m_window;
};

}
