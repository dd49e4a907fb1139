#pragma once

#include <cstdint>
#include <vector>

namespace marlowave {

// Linear interpolation from one rate to another, fed in pieces of a stream of known length. Output i
// sits at input position i × (from / to); the output has floor(length × to / from) samples, and the
// result is the same however the input is cut.
class LinearResampler {
public:
    LinearResampler(double fromRate, double toRate, std::int64_t totalInput);

    void push(const float* samples, std::int64_t count, std::vector<float>& out);
    std::int64_t outputLength() const { return m_outputLength; }

private:
    double m_step;
    std::int64_t m_total;
    std::int64_t m_outputLength;
    std::int64_t m_consumed = 0; // input samples seen before the current piece
    std::int64_t m_next = 0;     // next output index
    float m_previous = 0.0f;     // the last sample of the previous piece
};

}
