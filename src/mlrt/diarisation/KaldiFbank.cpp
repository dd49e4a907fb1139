#include "KaldiFbank.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mlrt {

namespace {

double melScale(double hz)
{
    return 1127.0 * std::log(1.0 + hz / 700.0);
}

}

KaldiFbank::KaldiFbank()
{
    m_window.resize(frameLength);
    for (int n = 0; n < frameLength; ++n)
        m_window[size_t(n)] = float(0.54 - 0.46 * std::cos(2.0 * M_PI * n / (frameLength - 1)));
    m_twiddles.resize(fftSize / 2);
    for (int k = 0; k < fftSize / 2; ++k)
        m_twiddles[size_t(k)] = std::polar(1.0, -2.0 * M_PI * k / fftSize);
    m_reversed.resize(fftSize);
    int bits = 0;
    while ((1 << bits) < fftSize)
        ++bits;
    for (int i = 0; i < fftSize; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_reversed[size_t(i)] = r;
    }
    const double low = melScale(20.0);
    const double high = melScale(sampleRate / 2.0);
    const double delta = (high - low) / (melCount + 1);
    const double binWidth = double(sampleRate) / fftSize;
    m_filterStart.resize(melCount);
    m_filterWeights.resize(melCount);
    for (int m = 0; m < melCount; ++m) {
        const double left = low + m * delta;
        const double center = low + (m + 1) * delta;
        const double right = low + (m + 2) * delta;
        std::vector<float> weights;
        int start = -1;
        for (int k = 0; k < fftSize / 2; ++k) {
            const double mel = melScale(binWidth * k);
            const double up = (mel - left) / (center - left);
            const double down = (right - mel) / (right - center);
            const double weight = std::max(0.0, std::min(up, down));
            if (weight <= 0.0)
                continue;
            if (start < 0)
                start = k;
            weights.resize(size_t(k - start + 1), 0.0f);
            weights[size_t(k - start)] = float(weight);
        }
        m_filterStart[size_t(m)] = std::max(start, 0);
        m_filterWeights[size_t(m)] = std::move(weights);
    }
}

void KaldiFbank::fft(std::vector<std::complex<double>>& data) const
{
    for (int i = 0; i < fftSize; ++i)
        if (i < m_reversed[size_t(i)])
            std::swap(data[size_t(i)], data[size_t(m_reversed[size_t(i)])]);
    for (int length = 2; length <= fftSize; length *= 2) {
        const int step = fftSize / length;
        for (int start = 0; start < fftSize; start += length) {
            for (int k = 0; k < length / 2; ++k) {
                // Spelt out: std::complex's operator* goes through a slow library call for infinities.
                const std::complex<double> w = m_twiddles[size_t(k * step)];
                const std::complex<double> a = data[size_t(start + k)];
                const std::complex<double> c = data[size_t(start + k + length / 2)];
                const std::complex<double> b(c.real() * w.real() - c.imag() * w.imag(), c.real() * w.imag() + c.imag() * w.real());
                data[size_t(start + k)] = a + b;
                data[size_t(start + k + length / 2)] = a - b;
            }
        }
    }
}

void KaldiFbank::logMel(const float* samples, int64_t first, int64_t end, float* out) const
{
    std::vector<float> frame(frameLength);
    std::vector<std::complex<double>> spectrum(fftSize);
    std::vector<double> power(fftSize / 2 + 1);
    const float floor = std::numeric_limits<float>::epsilon();
    for (int64_t f = first; f < end; ++f) {
        const float* in = samples + f * frameShift;
        double sum = 0.0;
        for (int n = 0; n < frameLength; ++n) {
            frame[size_t(n)] = in[n] * 32768.0f;
            sum += frame[size_t(n)];
        }
        const float mean = float(sum / frameLength);
        for (float& value : frame)
            value -= mean;
        for (int n = frameLength - 1; n > 0; --n)
            frame[size_t(n)] -= 0.97f * frame[size_t(n - 1)];
        frame[0] -= 0.97f * frame[0];
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>());
        for (int n = 0; n < frameLength; ++n)
            spectrum[size_t(n)] = double(frame[size_t(n)]) * m_window[size_t(n)];
        fft(spectrum);
        for (int k = 0; k <= fftSize / 2; ++k)
            power[size_t(k)] = spectrum[size_t(k)].real() * spectrum[size_t(k)].real() +
                               spectrum[size_t(k)].imag() * spectrum[size_t(k)].imag();
        float* row = out + (f - first) * melCount;
        for (int m = 0; m < melCount; ++m) {
            const std::vector<float>& weights = m_filterWeights[size_t(m)];
            const double* bins = power.data() + m_filterStart[size_t(m)];
            double energy = 0.0;
            for (size_t k = 0; k < weights.size(); ++k)
                energy += weights[k] * bins[k];
            row[m] = float(std::log(std::max(energy, double(floor))));
        }
    }
}

void KaldiFbank::removeMean(float* features, int64_t frames)
{
    if (frames == 0)
        return;
    for (int m = 0; m < melCount; ++m) {
        double sum = 0.0;
        for (int64_t f = 0; f < frames; ++f)
            sum += features[f * melCount + m];
        const float mean = float(sum / double(frames));
        for (int64_t f = 0; f < frames; ++f)
            features[f * melCount + m] -= mean;
    }
}

}
