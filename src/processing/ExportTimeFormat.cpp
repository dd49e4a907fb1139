#include "processing/ExportTimeFormat.h"

#include <algorithm>
#include <cstdint>

namespace {

// The largest float below 2^31 seconds (68 years): readers that keep seconds in 32 bits still read it.
constexpr float longestSeconds = 2147483520.0f;

char* writeTwoDigits(char* out, std::uint32_t value)
{
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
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

// Minutes, seconds and (below 2^24 s) hours come from the whole seconds in integers: for every float in
// range (all were checked) they equal the truncated float quotients and remainders specified. Above 2^24 s
// the hours' float quotient can round up to the next hour, so there it is taken as specified.
char* ExportTimeFormat::write(char* out, float seconds, bool forceHours, bool withMilliseconds,
                              char millisecondsSeparator)
{
    seconds = writable(seconds);
    const auto whole = static_cast<std::uint32_t>(seconds);
    const std::uint32_t hours =
        seconds < 16777216.0f ? whole / 3600 : static_cast<std::uint32_t>(seconds / 3600.0f);
    const std::uint32_t minutes = whole % 3600 / 60;
    const std::uint32_t secs = whole % 60;
    const auto millis = static_cast<std::uint32_t>((seconds - static_cast<float>(whole)) * 1000.0f);
    if (hours > 0 || forceHours) {
        out = hours < 100 ? writeTwoDigits(out, hours) : writeNumber(out, hours, 2);
        *out++ = ':';
    }
    out = writeTwoDigits(out, minutes);
    *out++ = ':';
    out = writeTwoDigits(out, secs);
    if (withMilliseconds) {
        *out++ = millisecondsSeparator;
        out[0] = static_cast<char>('0' + millis / 100);
        out[1] = static_cast<char>('0' + millis / 10 % 10);
        out[2] = static_cast<char>('0' + millis % 10);
        out += 3;
    }
    return out;
}

// Counts the digits first, so they are written in place from the last one back.
char* ExportTimeFormat::writeNumber(char* out, long long value, int width)
{
    int count = 1;
    for (long long rest = value / 10; rest > 0; rest /= 10)
        ++count;
    char* const end = out + std::max(count, width);
    char* digit = end;
    do {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (digit > out)
        *--digit = '0';
    return end;
}
