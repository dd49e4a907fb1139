#pragma once

#include <cstdint>
#include <vector>

namespace mlrt {

// Kaldi-style log mel filter-bank features as the speaker-embedding networks were trained on:
// samples scaled to 16-bit range, 25 ms Hamming frames every 10 ms (edges snipped), DC offset removed,
// pre-emphasis 0.97, 512-point power spectrum, 80 triangular mel filters from 20 Hz to Nyquist,
// natural log floored at float epsilon, no dither, and finally each filter's mean over the window
// removed.
class KaldiFbank {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameLength = 400;
    static constexpr int frameShift = 160;
    static constexpr int fftSize = 512;
    static constexpr int melCount = 80;

    KaldiFbank();

    static int64_t frameCount(int64_t samples) { return samples < frameLength ? 0 : 1 + (samples - frameLength) / frameShift; }
    // Frames [first, end) of the window into out (melCount values per frame), before mean removal.
    void logMel(const float* samples, int64_t first, int64_t end, float* out) const;
    // Removes each filter's mean over all frames from features [frames][melCount].
    static void removeMean(float* features, int64_t frames);

private:
    // In place, radix 2, on separate real and imaginary parts.
    void fft(std::vector<double>& re, std::vector<double>& im) const;

    std::vector<float> m_window;
    std::vector<double> m_cos;
    std::vector<double> m_sin;
    std::vector<int> m_reversed;
    // Each filter's first spectrum bin and its weights from there.
    std::vector<int> m_filterStart;
    std::vector<std::vector<float>> m_filterWeights;
};

}
