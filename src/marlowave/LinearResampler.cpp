/*
 * Carries two positions and one input sample between calls, so pieces must arrive in order. Each
 * push appends output until the next sample needs input that has not come yet.
 */
#include "LinearResampler.h"

#include <cmath>

namespace marlowave {

LinearResampler::LinearResampler(double fromRate, double toRate, std::int64_t totalInput)
    : m_step(fromRate / toRate), m_total(totalInput),
      m_outputLength(static_cast<std::int64_t>(static_cast<double>(totalInput) / m_step))
{
}

void LinearResampler::push(const float* samples, std::int64_t count, std::vector<float>& out)
{
    const std::int64_t end = m_consumed + count;
    const auto at = [&](std::int64_t j) { return j < m_consumed ? m_previous : samples[j - m_consumed]; };
    while (m_next < m_outputLength) {
        // With a step of 0.5 and 3 inputs there are 6 outputs; output 3 sits at 1.5, halfway
        // between inputs 1 and 2, and outputs 4 and 5 both copy input 2, which has no right
        // neighbour.
        const double position = static_cast<double>(m_next) * m_step;
        const auto j = static_cast<std::int64_t>(position);
        const bool lastInput = j == m_total - 1;
        if (j >= m_total) {
            out.push_back(0.0f);
        } else if (lastInput) {
            if (j >= end)
                break;
            out.push_back(at(j));
        } else {
            // Stopping here keeps j at or beyond the piece's last sample, so one remembered sample
            // is enough for the next call.
            if (j + 1 >= end)
                break;
            const auto f = static_cast<float>(position - static_cast<double>(j));
            out.push_back(at(j) * (1.0f - f) + at(j + 1) * f);
        }
        ++m_next;
    }
    // An empty piece must leave the remembered sample alone.
    if (count > 0)
        m_previous = samples[count - 1];
    m_consumed = end;
}

}
