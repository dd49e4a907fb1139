/*
 * Builds a mono 16-bit WAV file in memory: a 44-byte header, then two little-endian bytes per
 * sample. makeWavData finds the peak in a first pass and scales by it in a second, using the same
 * two functions that callers writing piecemeal use.
 */
#include "AudioWAV.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marlowave {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putText(std::vector<std::uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + 4);
}

}

Result<std::vector<std::uint8_t>> AudioWAV::makeWavHeader(std::uint64_t sampleCount, double sampleRate)
{
    constexpr double maxField = std::numeric_limits<std::uint32_t>::max();
    // The RIFF size field is the tightest: 36 + 2 × 2147483629 is 4294967294, and one more sample
    // would pass the 32-bit limit.
    if (sampleCount > 2'147'483'629u)
        return Error{Error::Kind::invalidInput, "Too many samples for a WAV file"};
    // Written as a negated comparison so that NaN is refused too. The doubled rate is tested
    // because the byte rate field holds it.
    if (!(sampleRate >= 0) || 2.0 * sampleRate > maxField)
        return Error{Error::Kind::invalidInput, "A WAV file cannot carry the sample rate " + std::to_string(sampleRate)};
    const auto dataBytes = static_cast<std::uint32_t>(sampleCount * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44);
    putText(out, "RIFF");
    // The size counts what follows this field: the 36 header bytes left, then the samples.
    put32(out, 36 + dataBytes);
    putText(out, "WAVE");
    putText(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(sampleRate));
    put32(out, static_cast<std::uint32_t>(2.0 * sampleRate));
    put16(out, 2);
    put16(out, 16);
    putText(out, "data");
    put32(out, dataBytes);
    return out;
}

void AudioWAV::appendSample(std::vector<std::uint8_t>& out, float sample, float peak)
{
    float s = std::isnan(sample) ? 0.0f : sample;
    // A peak of zero means silence, which is left undivided.
    if (peak > 0.0f)
        s /= peak;
    // The cast drops the fraction: 0.25 with a peak of 0.5 gives 16383.5, stored as 16383. The
    // lowest value is -32767.
    const auto value = s >= 1.0f ? std::int16_t{32767} : static_cast<std::int16_t>(std::max(s, -1.0f) * 32767.0f);
    put16(out, static_cast<std::uint16_t>(value));
}

Result<std::vector<std::uint8_t>> AudioWAV::makeWavData(const std::vector<float>& samples, double sampleRate)
{
    Result<std::vector<std::uint8_t>> header = makeWavHeader(samples.size(), sampleRate);
    if (!header)
        return header;
    float peak = 0.0f;
    // With `peak` as the first argument, a NaN sample compares false and leaves it unchanged.
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    std::vector<std::uint8_t> out = std::move(header.value());
    out.reserve(44 + samples.size() * 2);
    for (float s : samples)
        appendSample(out, s, peak);
    return out;
}

}
