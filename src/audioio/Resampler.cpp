/*
 * Wraps one soxr stream for mono float audio. process() cuts its input into blocks and flush()
 * signals the end; both go through run(), which calls soxr until it has nothing more to give and
 * gathers output through the fixed scratch buffer. Output is appended, so a caller can collect
 * several calls in one vector.
 */
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <soxr.h>

namespace audioio {

void Resampler::Deleter::operator()(soxr_t resampler) const
{
    soxr_delete(resampler);
}

Resampler::Resampler(soxr_t resampler) : m_resampler(resampler), m_scratch(16384)
{
}

Result<Resampler, AudioError> Resampler::make(double inputRate, double outputRate)
{
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t resampler = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (error || !resampler)
        return AudioError(std::string("Failed to create audio converter: ") + (error ? error : "unknown error"));
    return Resampler(resampler);
}

Result<std::vector<float>, AudioError> Resampler::resampleBuffer(const std::vector<float>& samples, double inputRate,
                                                                   double outputRate)
{
    auto resampler = make(inputRate, outputRate);
    if (!resampler)
        return resampler.error();
    std::vector<float> out;
    // An estimate that spares regrowth, not a limit: 48000 samples from 48 kHz to 16 kHz reserve
    // 16000 + 64.
    out.reserve(static_cast<std::size_t>(std::ceil(samples.size() * outputRate / inputRate)) + 64);
    if (auto error = resampler->process(samples.data(), samples.size(), out))
        return *error;
    if (auto error = resampler->flush(out))
        return *error;
    return out;
}

std::optional<AudioError> Resampler::process(const float* samples, std::size_t count, std::vector<float>& out)
{
    // Small blocks keep the resampler's own queue short; a whole piece at once makes it shift megabytes.
    constexpr std::size_t block = 16384;
    // With a count of 0 run() is not reached, which matters because an empty vector may pass a
    // null pointer, and run() takes null as the end of input.
    for (std::size_t offset = 0; offset < count; offset += block) {
        if (auto error = run(samples + offset, std::min(block, count - offset), out))
            return error;
    }
    return std::nullopt;
}

std::optional<AudioError> Resampler::flush(std::vector<float>& out)
{
    return run(nullptr, 0, out);
}

// Feeds `count` samples (none: end of input) and appends everything the resampler puts out.
std::optional<AudioError> Resampler::run(const float* samples, std::size_t count, std::vector<float>& out)
{
    std::size_t consumed = 0;
    while (true) {
        std::size_t taken = 0;
        std::size_t produced = 0;
        const float* input = samples ? samples + consumed : nullptr;
        soxr_error_t error = soxr_process(m_resampler.get(), input, count - consumed, &taken, m_scratch.data(),
                                          m_scratch.size(), &produced);
        out.insert(out.end(), m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(produced));
        if (error)
            return AudioError(std::string("Error converting audio: ") + error);
        consumed += taken;
        // A full scratch buffer may mean more output is waiting, so the loop goes round again even
        // with the input used up.
        bool drained = produced < m_scratch.size();
        // While flushing there is no input to count, so a call that yields nothing marks the end.
        if (samples ? consumed == count && drained : produced == 0)
            return std::nullopt;
    }
}

} // namespace audioio
