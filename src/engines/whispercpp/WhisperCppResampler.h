#pragma once

#include <cstddef>
#include <vector>

// Band-limited sample-rate conversion of mono audio (windowed sinc), so downsampling does not alias.
// The input arrives block by block and only the samples the next outputs still need are kept, so a long
// file is never held at its source rate.
class WhisperCppResampler {
public:
    // Will produce exactly outputCount samples at toRate from input at fromRate.
    WhisperCppResampler(int fromRate, int toRate, size_t outputCount);

    // Takes the next input block and appends to output every sample it completes.
    void push(const float* input, size_t count, std::vector<float>& output);
    // The input has ended: appends the outputs still missing.
    void finish(std::vector<float>& output);

private:
    void produce(bool inputEnded, std::vector<float>& output);
    double kernelAt(double distance) const;

    double m_step;
    double m_halfWidth;
    size_t m_outputCount;
    std::vector<float> m_kernel;
    std::vector<float> m_window; // input samples from index m_windowStart on
    long long m_windowStart = 0;
    long long m_inputCount = 0;
    size_t m_next = 0; // index of the next output sample
};
