#include "engines/whispercpp/WhisperCppResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int zeroCrossings = 16;
constexpr int tableResolution = 512;

double sinc(double x)
{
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
    std::vector<float> table(size_t(std::ceil(halfWidth * tableResolution)) + 2);
    for (size_t i = 0; i < table.size(); ++i) {
        const double x = std::min(double(i) / tableResolution, halfWidth);
        table[i] = float(cutoff * sinc(cutoff * x) * hann(x, halfWidth));
    }
    return table;
}

double kernelAt(const std::vector<float>& table, double distance)
{
    const double position = distance * tableResolution;
    const auto index = size_t(position);
    if (index + 1 >= table.size())
        return 0.0;
    const double fraction = position - double(index);
    return table[index] + (table[index + 1] - table[index]) * fraction;
}

}

namespace WhisperCppResampler {

std::vector<float> resample(const std::vector<float>& input, int fromRate, int toRate, size_t outputCount)
{
    std::vector<float> output(outputCount, 0.0f);
    if (input.empty() || fromRate <= 0 || toRate <= 0)
        return output;
    const double step = double(fromRate) / toRate;
    // Below the lower of the two Nyquist frequencies, with a little room for the window's roll-off.
    const double cutoff = std::min(1.0, 1.0 / step) * 0.95;
    const double halfWidth = zeroCrossings / cutoff;
    const std::vector<float> kernel = kernelTable(cutoff, halfWidth);
    const auto last = static_cast<long long>(input.size()) - 1;

    for (size_t n = 0; n < outputCount; ++n) {
        const double centre = double(n) * step;
        const long long from = std::max(0LL, static_cast<long long>(std::ceil(centre - halfWidth)));
        const long long to = std::min(last, static_cast<long long>(std::floor(centre + halfWidth)));
        double sum = 0.0;
        for (long long k = from; k <= to; ++k)
            sum += double(input[size_t(k)]) * kernelAt(kernel, std::abs(double(k) - centre));
        output[n] = float(sum);
    }
    return output;
}

std::vector<float> downmix(const std::vector<float>& interleaved, int channels)
{
    if (channels <= 1)
        return interleaved;
    std::vector<float> mono(interleaved.size() / size_t(channels));
    for (size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[frame * size_t(channels) + size_t(c)];
        mono[frame] = sum / float(channels);
    }
    return mono;
}

}
