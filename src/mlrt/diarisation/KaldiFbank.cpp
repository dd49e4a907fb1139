/*
 * Turns raw samples into log mel energies in two separate stages. The constructor precomputes the
 * Hamming window, FFT twiddles, bit-reversal table and sparse filter weights, which the shown
 * methods afterwards only read. logMel takes each frame through scaling, mean removal,
 * pre-emphasis, window, fft, power spectrum and filters. removeMean has to run last, over the
 * complete set of frames, because a mean taken over part of the window would give different
 * features.
 */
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
    m_cos.resize(fftSize / 2);
    m_sin.resize(fftSize / 2);
    for (int k = 0; k < fftSize / 2; ++k) {
        // Only half a turn of twiddles is stored: fft indexes with k * step, where k < length / 2
        // and step = fftSize / length, so the index stays below fftSize / 2.
        m_cos[size_t(k)] = std::cos(-2.0 * M_PI * k / fftSize);
        m_sin[size_t(k)] = std::sin(-2.0 * M_PI * k / fftSize);
    }
    m_reversed.resize(fftSize);
    int bits = 0;
    while ((1 << bits) < fftSize)
        ++bits;
    // Mirrors the nine index bits of a 512-point transform, so entry 1 becomes 256 and entry 3
    // becomes 384.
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
        // The triangles are linear in mel, not in hertz. Bins are 31.25 Hz apart, so filter 0,
        // spanning about 32 to 101 mel, catches bin 1 (49 mel, weight 0.50) and bin 2 (96 mel,
        // weight 0.14): its start is 1 and it keeps two weights. The Nyquist bin is left out
        // because the last triangle has fallen to zero there.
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

void KaldiFbank::fft(std::vector<double>& re, std::vector<double>& im) const
{
    for (int i = 0; i < fftSize; ++i) {
        const int j = m_reversed[size_t(i)];
        // Swapping only when i < j exchanges each pair once; without the test the second visit
        // would undo the first.
        if (i < j) {
            std::swap(re[size_t(i)], re[size_t(j)]);
            std::swap(im[size_t(i)], im[size_t(j)]);
        }
    }
    // Butterflies merge transforms of half the length, which relies on the bit-reversed order made
    // above.
    for (int length = 2; length <= fftSize; length *= 2) {
        const int half = length / 2;
        const int step = fftSize / length;
        for (int start = 0; start < fftSize; start += length) {
            double* re0 = re.data() + start;
            double* im0 = im.data() + start;
            for (int k = 0; k < half; ++k) {
                const double wr = m_cos[size_t(k * step)];
                const double wi = m_sin[size_t(k * step)];
                const double br = re0[k + half] * wr - im0[k + half] * wi;
                const double bi = re0[k + half] * wi + im0[k + half] * wr;
                re0[k + half] = re0[k] - br;
                im0[k + half] = im0[k] - bi;
                re0[k] += br;
                im0[k] += bi;
            }
        }
    }
}

// Reads samples up to (end - 1) * frameShift + frameLength, so end must not exceed frameCount.
// Output rows count from first, not from the start of the window.
void KaldiFbank::logMel(const float* samples, int64_t first, int64_t end, float* out) const
{
    std::vector<float> frame(frameLength);
    std::vector<double> re(fftSize);
    std::vector<double> im(fftSize);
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
        // Runs backwards so that each value subtracts its predecessor before that one has itself
        // been changed.
        for (int n = frameLength - 1; n > 0; --n)
            frame[size_t(n)] -= 0.97f * frame[size_t(n - 1)];
        // The first sample has no predecessor and stands in for it, keeping 3% of its value.
        frame[0] -= 0.97f * frame[0];
        // fft works in place, so both arrays hold the last frame's spectrum; clearing them also
        // supplies the zeros behind the 400 windowed samples.
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        for (int n = 0; n < frameLength; ++n)
            re[size_t(n)] = double(frame[size_t(n)]) * m_window[size_t(n)];
        fft(re, im);
        for (int k = 0; k <= fftSize / 2; ++k)
            power[size_t(k)] = re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)];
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
    // No frames would mean dividing by zero below.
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
