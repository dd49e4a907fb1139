#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace mlrt {

// Parakeet's short-time spectrum of one frame: the model's window centred in an FFT of power-of-two
// size, power, mel filterbank, natural log with a floor of 2^-24.
class LogMelFrames {
public:
    // window: up to fftSize values; filters: melCount rows of fftSize / 2 + 1 bins.
    LogMelFrames(int fftSize, std::vector<float> window, const float* filters, int melCount);

    int fftSize() const { return m_fftSize; }
    int melCount() const { return m_melCount; }

    // Scratch one thread reuses from frame to frame.
    struct Scratch {
        std::vector<std::complex<float>> spectrum;
        std::vector<float> power;
    };
    Scratch scratch() const;

    // The log-mel values of the frame whose FFT input starts at `start` (fftSize samples there are read).
    void frame(const float* start, float* out, int64_t outStride, Scratch& scratch) const;

private:
    void transform(std::vector<std::complex<float>>& values) const;

    int m_fftSize;
    int m_bins;
    int m_melCount;
    int m_windowOffset;
    std::vector<float> m_window;
    std::vector<float> m_filters;
    // Each filter's first and one-past-last non-zero bin, so sparse filterbanks cost only their width.
    std::vector<std::pair<int, int>> m_ranges;
    std::vector<std::complex<float>> m_twiddles;
    std::vector<int> m_bitReversed;
};

}
