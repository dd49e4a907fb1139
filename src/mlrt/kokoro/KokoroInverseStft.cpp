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
    for (int64_t i = 0; i < fftSize; ++i)
        m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / n));
    for (int64_t i = 0; i < fftSize; ++i)
        for (int64_t k = 0; k < bins(); ++k) {
            // The DC and Nyquist bins count once, the others twice (their mirrored halves).
            const double weight = (k == 0 || 2 * k == fftSize ? 1.0 : 2.0) * m_window[size_t(i)] / n;
            const double angle = 2.0 * M_PI * double(k * i) / n;
            m_cosine[size_t(i * bins() + k)] = float(weight * std::cos(angle));
            m_sine[size_t(i * bins() + k)] = float(-weight * std::sin(angle));
        }
}

ggml_tensor* KokoroInverseStft::basis(ggml_context* ctx, const std::vector<float>& values) const
{
    ggml_tensor* tensor = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, bins(), m_fftSize);
    tensor->data = const_cast<float*>(values.data());
    return tensor;
}

ggml_tensor* KokoroInverseStft::apply(ggml_context* ctx, ggml_tensor* magnitude, ggml_tensor* phase) const
{
    ggml_tensor* real = ggml_mul(ctx, magnitude, ggml_cos(ctx, phase));
    ggml_tensor* imaginary = ggml_mul(ctx, magnitude, ggml_sin(ctx, phase));
    ggml_tensor* frames = ggml_add(ctx, ggml_mul_mat(ctx, basis(ctx, m_cosine), real), ggml_mul_mat(ctx, basis(ctx, m_sine), imaginary));
    ggml_tensor* args[] = {frames};
    const int64_t samples = m_hop * (frames->ne[1] - 1);
    return ggml_custom_4d(ctx, GGML_TYPE_F32, std::max<int64_t>(samples, 1), 1, 1, 1, args, 1, overlapAdd, 1,
                          const_cast<KokoroInverseStft*>(this));
}

void KokoroInverseStft::overlapAdd(ggml_tensor* dst, int ith, int, void* self)
{
    if (ith != 0)
        return;
    const auto& stft = *static_cast<const KokoroInverseStft*>(self);
    const ggml_tensor* frames = dst->src[0];
    const int64_t count = frames->ne[1];
    const int64_t full = stft.m_fftSize + stft.m_hop * (count - 1);
    std::vector<double> sum(size_t(full), 0.0);
    std::vector<double> envelope(size_t(full), 0.0);
    for (int64_t f = 0; f < count; ++f) {
        const auto* frame = reinterpret_cast<const float*>(static_cast<const char*>(frames->data) + f * frames->nb[1]);
        for (int64_t i = 0; i < stft.m_fftSize; ++i) {
            sum[size_t(f * stft.m_hop + i)] += frame[i];
            envelope[size_t(f * stft.m_hop + i)] += double(stft.m_window[size_t(i)]) * stft.m_window[size_t(i)];
        }
    }
    auto* out = static_cast<float*>(dst->data);
    const int64_t start = stft.m_fftSize / 2;
    const int64_t samples = stft.m_hop * (count - 1);
    for (int64_t s = 0; s < samples; ++s) {
        const double e = envelope[size_t(start + s)];
        out[s] = float(e > smallestEnvelope ? sum[size_t(start + s)] / e : sum[size_t(start + s)]);
    }
    if (samples < 1)
        out[0] = 0.0f;
}

}
