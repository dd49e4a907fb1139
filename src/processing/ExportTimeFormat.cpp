#include "processing/ExportTimeFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The largest float below 2^31 seconds (68 years): readers that keep seconds in 32 bits still read it.
constexpr float longestSeconds = 2147483520.0f;

// "00" to "99": two digits at a time take one division where one at a time take two.
constexpr auto digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// A value below 100.
char* writeTwoDigits(char* out, std::uint32_t value)
{
    std::memcpy(out, &digitPairs[2 * value], 2);
    return out + 2;
}

// Inlined into write, which every time written passes through.
inline float writable(float seconds)
{
    // NaN fails the first comparison.
    if (!(seconds >= 0))
        return 0;
    return std::min(seconds, longestSeconds);
}

} // namespace

float ExportTimeFormat::writableSeconds(float seconds)
{
    return writable(seconds);
}

QString ExportTimeFormat::format(float seconds, bool forceHours, bool withMilliseconds)
{
    char text[maxLength];
    return QString::fromLatin1(text, write(text, seconds, forceHours, withMilliseconds) - text);
}

// Every field comes from the time rounded to the millisecond, so 25.24 s (stored as 25.2399998) is 25,240
// and 59.9996 s carries into the next minute. The longest time is 2^41 ms, well inside 64 bits.
char* ExportTimeFormat::write(char* out, float seconds, bool forceHours, bool withMilliseconds,
                              char millisecondsSeparator)
{
    const auto totalMillis =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(writable(seconds)) * 1000.0));
    const auto whole = totalMillis / 1000;
    const auto hours = static_cast<std::uint32_t>(whole / 3600);
    const auto minutes = static_cast<std::uint32_t>(whole % 3600 / 60);
    const auto secs = static_cast<std::uint32_t>(whole % 60);
    const auto millis = static_cast<std::uint32_t>(totalMillis % 1000);
    if (hours > 0 || forceHours) {
        out = hours < 100 ? writeTwoDigits(out, hours) : writeNumber(out, hours, 2);
        *out++ = ':';
    }
    out = writeTwoDigits(out, minutes);
    *out++ = ':';
    out = writeTwoDigits(out, secs);
    if (withMilliseconds) {
        *out++ = millisecondsSeparator;
        *out++ = static_cast<char>('0' + millis / 100);
        out = writeTwoDigits(out, millis % 100);
    }
    return out;
}

// Digits are made from the last pair back in a scratch buffer, then padded and copied.
char* ExportTimeFormat::writeNumber(char* out, long long value, int width)
{
    char scratch[20];
    char* const scratchEnd = scratch + sizeof scratch;
    char* first = scratchEnd;
    auto rest = static_cast<unsigned long long>(value);
    for (; rest >= 100; rest /= 100)
        writeTwoDigits(first -= 2, static_cast<std::uint32_t>(rest % 100));
    if (rest >= 10)
        writeTwoDigits(first -= 2, static_cast<std::uint32_t>(rest));
    else
        *--first = static_cast<char>('0' + rest);
    const int count = static_cast<int>(scratchEnd - first);
    if (width > count) {
        std::memset(out, '0', width - count);
        out += width - count;
    }
    std::memcpy(out, first, count);
    return out + count;
}
