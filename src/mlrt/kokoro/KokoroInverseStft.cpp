/*
 * Turns magnitude and phase frames into audio by an inverse short-time Fourier transform, as two
 * chained ggml custom operations. The first computes each frame's windowed inverse DFT from tables
 * built in the constructor; the second overlaps the frames and normalises them. Both reach the
 * tables through a pointer to this object, so it must stay alive and in place until the graph has
 * been computed.
 */
#include "KokoroInverseStft.h"

#include <algorithm>
#include <cmath>

namespace mlrt {

namespace {

// Where the window's summed square is below this, the sample is left unscaled (only the ends can be).
constexpr double smallestEnvelope = 1e-11;

}

KokoroInverseStft::KokoroInverseStft(int64_t fftSize, int64_t hop)
    : m_fftSize(fftSize), m_hop(hop), m_cosine(size_t(fftSize * bins())), m_sine(size_t(fftSize * bins())), m_window(size_t(fftSize))
{
    const double n = double(fftSize);
    // Dividing by n, not n - 1, makes the window periodic: for size 4 it is 0, 0.5, 1, 0.5.
    for (int64_t i = 0; i < fftSize; ++i)
        m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / n));
    for (int64_t i = 0; i < fftSize; ++i)
        for (int64_t k = 0; k < bins(); ++k) {
            // The DC and Nyquist bins count once, the others twice (their mirrored halves).
            const double weight = (k == 0 || 2 * k == fftSize ? 1.0 : 2.0) * m_window[size_t(i)] / n;
            // Window and 1 / n are folded into the tables, leaving only multiply-adds per frame.
            // For size 4, sample 2 has window 1 and so bin weights 0.25, 0.5, 0.25. The sine is
            // negated because the real part of (a + ib)(cos + i sin) is a cos - b sin.
            const double angle = 2.0 * M_PI * double(k * i) / n;
            m_cosine[size_t(i * bins() + k)] = float(weight * std::cos(angle));
            m_sine[size_t(i * bins() + k)] = float(-weight * std::sin(angle));
        }
}

ggml_tensor* KokoroInverseStft::apply(ggml_context* ctx, ggml_tensor* magnitude, ggml_tensor* phase) const
{
    auto* self = const_cast<KokoroInverseStft*>(this);
    // The callback indexes both inputs as flat arrays, f * bins + k, so they must be contiguous.
    ggml_tensor* spectrum[] = {ggml_cont(ctx, magnitude), ggml_cont(ctx, phase)};
    ggml_tensor* windowed = ggml_custom_4d(ctx, GGML_TYPE_F32, m_fftSize, magnitude->ne[1], 1, 1, spectrum, 2, frames,
                                           GGML_N_TASKS_MAX, self);
    ggml_tensor* args[] = {windowed};
    // 61 frames at hop 5 give 300 samples. A single frame gives none, and the tensor then keeps
    // one element, which overlapAdd sets to zero.
    const int64_t samples = m_hop * (windowed->ne[1] - 1);
    return ggml_custom_4d(ctx, GGML_TYPE_F32, std::max<int64_t>(samples, 1), 1, 1, 1, args, 1, overlapAdd, GGML_N_TASKS_MAX, self);
}

// dst [fft size, frames]: each frame's windowed inverse DFT. Threads take frames.
void KokoroInverseStft::frames(ggml_tensor* dst, int ith, int nth, void* self)
{
    const auto& stft = *static_cast<const KokoroInverseStft*>(self);
    const int64_t bins = stft.bins();
    const auto* magnitude = static_cast<const float*>(dst->src[0]->data);
    const auto* phase = static_cast<const float*>(dst->src[1]->data);
    auto* out = static_cast<float*>(dst->data);
    std::vector<float> real(static_cast<size_t>(bins));
    std::vector<float> imaginary(static_cast<size_t>(bins));
    // Threads interleave: of four, thread 1 takes frames 1, 5, 9 and so on, so no two write the
    // same frame.
    for (int64_t f = ith; f < dst->ne[1]; f += nth) {
        for (int64_t k = 0; k < bins; ++k) {
            const float m = magnitude[f * bins + k];
            const float p = phase[f * bins + k];
            real[size_t(k)] = m * std::cos(p);
            imaginary[size_t(k)] = m * std::sin(p);
        }
        for (int64_t i = 0; i < stft.m_fftSize; ++i) {
            const float* cosine = stft.m_cosine.data() + i * bins;
            const float* sine = stft.m_sine.data() + i * bins;
            float sample = 0.0f;
            for (int64_t k = 0; k < bins; ++k)
                sample += cosine[k] * real[size_t(k)] + sine[k] * imaginary[size_t(k)];
            out[f * stft.m_fftSize + i] = sample;
        }
    }
}

// dst [samples]: the frames overlapped and added, divided by the window's summed square, the centre
// padding trimmed. Threads take runs of samples.
void KokoroInverseStft::overlapAdd(ggml_tensor* dst, int ith, int nth, void* self)
{
    const auto& stft = *static_cast<const KokoroInverseStft*>(self);
    const ggml_tensor* frames = dst->src[0];
    const int64_t count = frames->ne[1];
    // Recomputed from the frames, because dst's own length was raised to at least 1.
    const int64_t samples = stft.m_hop * (count - 1);
    auto* out = static_cast<float*>(dst->data);
    if (samples < 1) {
        if (ith == 0)
            out[0] = 0.0f;
        return;
    }
    // Rounded up so that the shares cover every sample: 300 over 8 threads is 38 each, with 34
    // left for the last.
    const int64_t share = (samples + nth - 1) / nth;
    const int64_t start = stft.m_fftSize / 2;
    for (int64_t s = share * ith; s < std::min(samples, share * (ith + 1)); ++s) {
        const int64_t at = start + s;
        double sum = 0.0;
        double envelope = 0.0;
        // The frames that cover this sample: f hop <= at < f hop + fft size.
        for (int64_t f = std::max<int64_t>(0, (at - stft.m_fftSize) / stft.m_hop); f <= std::min(count - 1, at / stft.m_hop); ++f) {
            // The loop's lower bound can be one frame too early. With size 20 and hop 5, position
            // 30 starts at frame 2, where i is 20 and gets skipped; frames 3 to 6 give i = 15, 10,
            // 5, 0 and an envelope of 0.25 + 1 + 0.25 + 0 = 1.5.
            const int64_t i = at - f * stft.m_hop;
            if (i >= stft.m_fftSize)
                continue;
            const auto* frame = reinterpret_cast<const float*>(static_cast<const char*>(frames->data) + f * frames->nb[1]);
            sum += frame[i];
            envelope += double(stft.m_window[size_t(i)]) * stft.m_window[size_t(i)];
        }
        out[s] = float(envelope > smallestEnvelope ? sum / envelope : sum);
    }
}

}
