/*
 * Turns a segment's times in seconds into 64-bit sample positions and a sample count, returning an
 * error where a cast or subtraction would leave the range.
 */
#include "VadSegment.h"

#include <cmath>
#include <string>

namespace marlowave {

Result<std::int64_t> VadSegment::sampleAt(double seconds, double sampleRate)
{
    // Truncating first means the range check sees the very value that is cast: 0.99999 s at 16000
    // Hz is 15999.84 and becomes 15999.
    const double product = std::trunc(seconds * sampleRate);
    // 2^63 itself does not fit; every double below it does.
    if (!std::isfinite(product) || product >= 9223372036854775808.0 || product < -9223372036854775808.0)
        return Error{Error::Kind::invalidInput, "The time " + std::to_string(seconds) + " s is no sample position at " +
                                                    std::to_string(sampleRate) + " Hz"};
    return static_cast<std::int64_t>(product);
}

Result<std::int64_t> VadSegment::sampleCount(double sampleRate) const
{
    auto start = startSample(sampleRate);
    if (!start)
        return start;
    auto end = endSample(sampleRate);
    if (!end)
        return end;
    // The bounds are moved by start instead of subtracting first, so the test itself cannot
    // overflow: INT64_MAX + start is formed only for a negative start, INT64_MIN + start only for
    // a positive one.
    if ((start.value() < 0 && end.value() > INT64_MAX + start.value()) || (start.value() > 0 && end.value() < INT64_MIN + start.value()))
        return Error{Error::Kind::invalidInput, "The segment's sample count does not fit 64 bits"};
    return end.value() - start.value();
}

}
