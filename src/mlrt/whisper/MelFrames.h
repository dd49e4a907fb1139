#pragma once

#include <cstdint>
#include <vector>

namespace mlrt {

// Whisper's short-time spectrum: 400-sample Hann frames every 160 samples, a real FFT, power, mel
// filters and log10, computed in the same order and precision as whisper.cpp so both agree closely.
class MelFrames {
public:
    static constexpr int frameSize = 400;
    static constexpr int frameStep = 160;
    static constexpr int bins = frameSize / 2 + 1;

    MelFrames();

    // Samples the padded audio of `count` samples holds.
    static int64_t paddedCount(int64_t count) { return count + frameSize / 2 + frameSize; }
    // Writes the audio with whisper's padding into `out` (paddedCount(count) samples): 200 mirrored
    // samples in front, zeros after.
    static void pad(const float* samples, int64_t count, float* out);
    // log10 mel energies of frame i (one value per filter row) from the padded audio.
    void frame(const float* padded, int64_t i, const float* filters, int64_t melCount, float* out,
               std::vector<float>& scratchIn, std::vector<float>& scratchOut) const;

private:
    void fft(float* in, int n, float* out) const;
    void dft(const float* in, int n, float* out) const;

    float m_sin[frameSize];
    float m_cos[frameSize];
    float m_hann[frameSize];
};

}
