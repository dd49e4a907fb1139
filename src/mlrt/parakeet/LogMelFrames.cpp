/*
 * Turns a stretch of samples into log-mel values with its own FFT. The constructor works out what
 * depends on the sizes, window and filters: non-zero filter ranges, twiddle factors and the
 * bit-reversal order. After that, frame() reads those tables and writes to the caller's Scratch
 * and output, so threads can share one object if each brings its own Scratch from scratch().
 */
#include "LogMelFrames.h"

#include <cmath>
#include <utility>

namespace mlrt {

namespace {

constexpr double logFloor = 5.960464477539063e-08; // 2^-24

}

// m_windowOffset is declared before m_window, so window.size() is read before the vector is moved
// from; swapping the two members would break the centring. A window of 400 values in an FFT of 512
// gets offset 56.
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
        // A row of zeros ends as the empty range (m_bins, m_bins), so its sum stays 0.
        m_ranges.emplace_back(first, last);
    }
    for (int k = 0; k < fftSize / 2; ++k) {
        const double theta = -2.0 * M_PI * k / fftSize;
        m_twiddles.emplace_back(float(std::cos(theta)), float(std::sin(theta)));
    }
    int bits = 0;
    while ((1 << bits) < fftSize)
        ++bits;
    // With fftSize 8 there are 3 bits, and index 1 (001) maps to 4 (100).
    for (int i = 0; i < fftSize; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReversed.push_back(reversed);
    }
}

LogMelFrames::Scratch LogMelFrames::scratch() const
{
    return Scratch{std::vector<std::complex<float>>(size_t(m_fftSize)), std::vector<float>(size_t(m_bins))};
}

// Iterative radix-2 transform over bit-reversed input.
void LogMelFrames::transform(std::vector<std::complex<float>>& values) const
{
    for (int length = 2; length <= m_fftSize; length *= 2) {
        const int half = length / 2;
        const int step = m_fftSize / length;
        for (int start = 0; start < m_fftSize; start += length) {
            for (int k = 0; k < half; ++k) {
                // The full-size table serves the shorter lengths by striding: for size 8 and
                // length 4, step is 2 and k = 1 takes twiddle 2, which is -i.
                const std::complex<float> w = m_twiddles[size_t(k * step)];
                std::complex<float>& a = values[size_t(start + k)];
                std::complex<float>& b = values[size_t(start + k + half)];
                const std::complex<float> t(w.real() * b.real() - w.imag() * b.imag(), w.real() * b.imag() + w.imag() * b.real());
                // b is written first because a must still hold its old value here; t already holds
                // b's.
                b = a - t;
                a = a + t;
            }
        }
    }
}

void LogMelFrames::frame(const float* start, float* out, int64_t outStride, Scratch& scratch) const
{
    std::vector<std::complex<float>>& spectrum = scratch.spectrum;
    for (int i = 0; i < m_fftSize; ++i) {
        const int j = i - m_windowOffset;
        const float value = j >= 0 && j < int(m_window.size()) ? m_window[size_t(j)] * start[i] : 0.0f;
        spectrum[size_t(m_bitReversed[size_t(i)])] = {value, 0.0f};
    }
    transform(spectrum);
    for (int k = 0; k < m_bins; ++k)
        scratch.power[size_t(k)] = spectrum[size_t(k)].real() * spectrum[size_t(k)].real() +
                                   spectrum[size_t(k)].imag() * spectrum[size_t(k)].imag();
    for (int m = 0; m < m_melCount; ++m) {
        const float* row = m_filters.data() + size_t(m) * size_t(m_bins);
        double sum = 0.0;
        for (int k = m_ranges[size_t(m)].first; k < m_ranges[size_t(m)].second; ++k)
            sum += scratch.power[size_t(k)] * row[k];
        // A silent frame gives log(2^-24), about -16.64, instead of minus infinity.
        out[m * outStride] = float(std::log(sum + logFloor));
    }
}

}
