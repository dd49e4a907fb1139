#pragma once

#include "AudioError.h"
#include "Result.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

typedef struct soxr* soxr_t;

namespace audioio {

// A streaming mono resampler at high quality: state runs on from one call to the next, so audio fed
// in pieces comes out exactly as if fed whole; flush() ends the stream and yields the filter's tail.
class Resampler {
public:
    static Result<Resampler, AudioError> make(double inputRate, double outputRate);
    // One buffer converted as a whole stream: fed once, then flushed.
    static Result<std::vector<float>, AudioError> resampleBuffer(const std::vector<float>& samples, double inputRate,
                                                                    double outputRate);

    // Appends the output this input makes available to `out`.
    std::optional<AudioError> process(const float* samples, std::size_t count, std::vector<float>& out);
    std::optional<AudioError> flush(std::vector<float>& out);

private:
    struct Deleter {
        void operator()(soxr_t resampler) const;
    };
    explicit Resampler(soxr_t resampler);
    std::optional<AudioError> run(const float* samples, std::size_t count, std::vector<float>& out);

    std::unique_ptr<struct soxr, Deleter> m_resampler;
    std::vector<float> m_scratch;
};

} // namespace audioio
