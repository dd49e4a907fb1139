/*
 * Converts audio between sample rates by weighting the input samples around each output position
 * with a precomputed kernel. push() adds a block to m_window, and produce() emits the outputs
 * whose neighbourhood is complete, then drops input no longer needed. finish() must come last,
 * since it computes the remaining outputs without waiting for more input.
 */
#include "engines/whispercpp/WhisperCppResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int zeroCrossings = 16;
constexpr int tableResolution = 512;

double sinc(double x)
{
    // Avoids 0 / 0 at the centre, where the limit is 1.
    if (std::abs(x) < 1e-9)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double hann(double x, double halfWidth)
{
    return 0.5 * (1.0 + std::cos(std::numbers::pi * x / halfWidth));
}

// The windowed-sinc kernel sampled finely over [0, halfWidth], so the inner loop needs no trigonometry.
std::vector<float> kernelTable(double cutoff, double halfWidth)
{
    // The extra entries let kernelAt() read index + 1 up to the edge; they hold zero, because x is
    // clamped to halfWidth, where the window vanishes.
    std::vector<float> table(size_t(std::ceil(halfWidth * tableResolution)) + 2);
    for (size_t i = 0; i < table.size(); ++i) {
        const double x = std::min(double(i) / tableResolution, halfWidth);
        table[i] = float(cutoff * sinc(cutoff * x) * hann(x, halfWidth));
    }
    return table;
}

// Below the lower of the two Nyquist frequencies, with a little room for the window's roll-off.
double cutoffFor(double step)
{
    return std::min(1.0, 1.0 / step) * 0.95;
}

}

// From 48000 to 16000 Hz the step is 3 input samples per output, the cutoff 0.95 / 3 = 0.317 and
// the half width 16 / 0.317, about 50.5 input samples. Rates below 1 count as 1, which avoids a
// division by zero.
WhisperCppResampler::WhisperCppResampler(int fromRate, int toRate, size_t outputCount)
    : m_step(double(std::max(fromRate, 1)) / std::max(toRate, 1)),
      m_halfWidth(zeroCrossings / cutoffFor(m_step)),
      m_outputCount(outputCount),
      m_kernel(kernelTable(cutoffFor(m_step), m_halfWidth))
{
}

void WhisperCppResampler::push(const float* input, size_t count, std::vector<float>& output)
{
    m_window.insert(m_window.end(), input, input + count);
    m_inputCount += static_cast<long long>(count);
    produce(false, output);
}

void WhisperCppResampler::finish(std::vector<float>& output)
{
    produce(true, output);
}

// An output is made once every input its kernel reaches has arrived, or the input has ended.
void WhisperCppResampler::produce(bool inputEnded, std::vector<float>& output)
{
    const long long last = m_inputCount - 1;
    for (; m_next < m_outputCount; ++m_next) {
        const double centre = double(m_next) * m_step;
        const auto reach = static_cast<long long>(std::floor(centre + m_halfWidth));
        if (!inputEnded && reach > last)
            break;
        // Positions before the first or after the last sample are left out of the sum, so they
        // count as silence.
        const long long from = std::max(0LL, static_cast<long long>(std::ceil(centre - m_halfWidth)));
        const long long to = std::min(last, reach);
        double sum = 0.0;
        for (long long k = from; k <= to; ++k)
            sum += double(m_window[size_t(k - m_windowStart)]) * kernelAt(std::abs(double(k) - centre));
        output.push_back(float(sum));
    }
    // The first input index the next output uses: with step 3 and half width 50.5, output 100 is
    // centred on 300 and needs samples from 250 on.
    const auto needed = static_cast<long long>(std::ceil(double(m_next) * m_step - m_halfWidth));
    const long long drop = std::clamp(needed - m_windowStart, 0LL, static_cast<long long>(m_window.size()));
    m_window.erase(m_window.begin(), m_window.begin() + drop);
    m_windowStart += drop;
}

double WhisperCppResampler::kernelAt(double distance) const
{
    const double position = distance * tableResolution;
    const auto index = size_t(position);
    if (index + 1 >= m_kernel.size())
        return 0.0;
    const double fraction = position - double(index);
    return m_kernel[index] + (m_kernel[index + 1] - m_kernel[index]) * fraction;
}
