#include "LogMelFrames.h"

#include <cmath>
#include <utility>

namespace mlrt {

namespace {

constexpr double logFloor = 5.960464477539063e-08; // 2^-24

}

LogMelFrames::LogMelFrames(int fftSize, std::vector<float> window, const float* filters, int melCount)
    : m_fftSize(fftSize), m_bins(fftSize / 2 + 1), m_melCount(melCount),
      m_windowOffset((fftSize - int(window.size())) / 2), m_window(std::move(window)),
      m_filters(filters, filters + size_t(melCount) * size_t(fftSize / 2 + 1))
{
    for (int m = 0; m < melCount; ++m) {
        const float* row = m_filters.data() + size_t(m) * size_t(m_bins);
        int first = 0;
        int last = m_bins;
        while (first < last && row[first] == 0.0f)
            ++first;
        while (last > first && row[last - 1] == 0.0f)
            --last;
        m_ranges.emplace_back(first, last);
    }
    for (int k = 0; k < fftSize / 2; ++k) {
        const double theta = -2.0 * M_PI * k / fftSize;
        m_cos.push_back(float(std::cos(theta)));
        m_sin.push_back(float(std::sin(theta)));
    }
    int bits = 0;
    while ((1 << bits) < fftSize)
        ++bits;
    for (int i = 0; i < fftSize; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReversed.push_back(reversed);
    }
}

LogMelFrames::Scratch LogMelFrames::scratch() const
{
    return Scratch{std::vector<float>(size_t(m_fftSize)), std::vector<float>(size_t(m_fftSize)), std::vector<float>(size_t(m_bins))};
}

// Iterative radix-2 transform over bit-reversed input, real and imaginary parts kept apart.
void LogMelFrames::transform(float* re, float* im) const
{
    for (int length = 2; length <= m_fftSize; length *= 2) {
        const int half = length / 2;
        const int step = m_fftSize / length;
        for (int start = 0; start < m_fftSize; start += length) {
            for (int k = 0; k < half; ++k) {
                const float wr = m_cos[size_t(k * step)];
                const float wi = m_sin[size_t(k * step)];
                const int a = start + k;
                const int b = a + half;
                const float tr = wr * re[b] - wi * im[b];
                const float ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void LogMelFrames::frame(const float* start, float* out, int64_t outStride, Scratch& scratch) const
{
    float* re = scratch.real.data();
    float* im = scratch.imaginary.data();
    for (int i = 0; i < m_fftSize; ++i) {
        const int j = i - m_windowOffset;
        const auto at = size_t(m_bitReversed[size_t(i)]);
        re[at] = j >= 0 && j < int(m_window.size()) ? m_window[size_t(j)] * start[i] : 0.0f;
        im[at] = 0.0f;
    }
    transform(re, im);
    for (int k = 0; k < m_bins; ++k)
        scratch.power[size_t(k)] = re[k] * re[k] + im[k] * im[k];
    for (int m = 0; m < m_melCount; ++m) {
        const float* row = m_filters.data() + size_t(m) * size_t(m_bins);
        // Products summed four at a time in single precision, then in double, as the reference does.
        const float* power = scratch.power.data();
        const int last = m_ranges[size_t(m)].second;
        int k = m_ranges[size_t(m)].first;
        double sum = 0.0;
        for (; k + 3 < last; k += 4)
            sum += power[k] * row[k] + power[k + 1] * row[k + 1] + power[k + 2] * row[k + 2] + power[k + 3] * row[k + 3];
        for (; k < last; ++k)
            sum += power[k] * row[k];
        out[m * outStride] = float(std::log(sum + logFloor));
    }
}

}
