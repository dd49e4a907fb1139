/*
 * Turns audio into log10 mel energies, one frame per call. The constructor fills sine, cosine and
 * window tables, pad() lays out the audio once, and frame() then windows, transforms and filters a
 * stretch of it. frame() writes only to buffers its caller passes in, so threads can share one
 * object if each brings its own.
 */
#include "MelFrames.h"

#include <algorithm>
#include <cmath>

namespace mlrt {

MelFrames::MelFrames()
{
    for (int i = 0; i < frameSize; ++i) {
        const double theta = (2 * M_PI * i) / frameSize;
        m_sin[i] = sinf(float(theta));
        m_cos[i] = cosf(float(theta));
        // Dividing by frameSize, not frameSize - 1, makes the window periodic: it is 0 at i = 0
        // and peaks at 1 at i = 200.
        m_hann[i] = float(0.5 * (1.0 - cosf(float((2.0 * M_PI * i) / frameSize))));
    }
}

void MelFrames::pad(const float* samples, int64_t count, float* out)
{
    const int64_t front = frameSize / 2;
    // The mirror leaves out the first sample itself: out[0] is samples[200], out[199] is
    // samples[1] and out[200] is samples[0]. The audio must therefore hold at least 201 samples.
    std::reverse_copy(samples + 1, samples + 1 + front, out);
    std::copy(samples, samples + count, out + front);
    std::fill(out + front + count, out + paddedCount(count), 0.0f);
}

void MelFrames::dft(const float* in, int n, float* out) const
{
    // The tables cover 400 points, so a shorter transform strides through them. A 400-sample frame
    // halves to 200, 100, 50 and 25, which arrives here with step 16.
    const int step = frameSize / n;
    for (int k = 0; k < n; ++k) {
        float re = 0;
        float im = 0;
        for (int j = 0; j < n; ++j) {
            const int index = (k * j * step) % frameSize;
            re += in[j] * m_cos[index];
            im -= in[j] * m_sin[index];
        }
        out[k * 2 + 0] = re;
        out[k * 2 + 1] = im;
    }
}

// Radix-2 Cooley-Tukey down to an odd length, then a direct transform; `in` has room for 2n values
// and `out` for 8n, which the halves use as scratch.
void MelFrames::fft(float* in, int n, float* out) const
{
    if (n == 1) {
        out[0] = in[0];
        out[1] = 0;
        return;
    }
    const int half = n / 2;
    if (n - half * 2 == 1) {
        dft(in, n, out);
        return;
    }
    float* even = in + n;
    for (int i = 0; i < half; ++i)
        even[i] = in[2 * i];
    float* evenFft = out + 2 * n;
    fft(even, half, evenFft);

    // The even samples are already transformed, so their space is free for the odd ones; this copy
    // must not move above the first fft call.
    float* odd = even;
    for (int i = 0; i < half; ++i)
        odd[i] = in[2 * i + 1];
    // The even result fills n floats, so the odd half starts right behind it and its scratch ends
    // at 7n, inside the 8n of `out`.
    float* oddFft = evenFft + n;
    fft(odd, half, oddFft);

    const int step = frameSize / n;
    // The factor for k + half is the negative of the one for k, so one product serves both
    // outputs, added in one and subtracted in the other.
    for (int k = 0; k < half; ++k) {
        const float re = m_cos[k * step];
        const float im = -m_sin[k * step];
        const float reOdd = oddFft[2 * k + 0];
        const float imOdd = oddFft[2 * k + 1];
        out[2 * k + 0] = evenFft[2 * k + 0] + re * reOdd - im * imOdd;
        out[2 * k + 1] = evenFft[2 * k + 1] + re * imOdd + im * reOdd;
        out[2 * (k + half) + 0] = evenFft[2 * k + 0] - re * reOdd + im * imOdd;
        out[2 * (k + half) + 1] = evenFft[2 * k + 1] - re * imOdd - im * reOdd;
    }
}

void MelFrames::frame(const float* padded, int64_t i, const float* filters, int64_t melCount, float* out,
                      std::vector<float>& in, std::vector<float>& spectrum) const
{
    in.assign(frameSize * 2, 0.0f);
    spectrum.assign(frameSize * 8, 0.0f);
    const size_t offset = size_t(i) * frameStep;
    for (int j = 0; j < frameSize; ++j)
        in[size_t(j)] = m_hann[j] * padded[offset + size_t(j)];
    fft(in.data(), frameSize, spectrum.data());
    // Power overwrites the spectrum in place: ascending j reads 2j and 2j + 1, which no earlier
    // write has reached.
    for (int j = 0; j < bins; ++j)
        spectrum[size_t(j)] = spectrum[2 * size_t(j)] * spectrum[2 * size_t(j)] + spectrum[2 * size_t(j) + 1] * spectrum[2 * size_t(j) + 1];

    for (int64_t m = 0; m < melCount; ++m) {
        const float* filter = filters + m * bins;
        double sum = 0.0;
        int k = 0;
        // Each group of four is summed in single precision before joining the double, so
        // regrouping would change the rounding. The 201 bins make 50 groups and one left over.
        for (; k < bins - 3; k += 4)
            sum += spectrum[size_t(k)] * filter[k] + spectrum[size_t(k) + 1] * filter[k + 1] +
                   spectrum[size_t(k) + 2] * filter[k + 2] + spectrum[size_t(k) + 3] * filter[k + 3];
        for (; k < bins; ++k)
            sum += spectrum[size_t(k)] * filter[k];
        out[m] = float(log10(std::max(sum, 1e-10)));
    }
}

}
