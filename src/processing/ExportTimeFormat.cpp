#include "processing/ExportTimeFormat.h"

#include <algorithm>
#include <cmath>

// The largest float below 2^31 seconds (68 years): readers that keep seconds in 32 bits still read it.
constexpr float longestSeconds = 2147483520.0f;

float ExportTimeFormat::writableSeconds(float seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        return 0;
    return std::min(seconds, longestSeconds);
}

QString ExportTimeFormat::format(float seconds, bool forceHours, bool withMilliseconds)
{
    char text[maxLength];
    return QString::fromLatin1(text, write(text, seconds, forceHours, withMilliseconds) - text);
}

char* ExportTimeFormat::write(char* out, float seconds, bool forceHours, bool withMilliseconds,
                              char millisecondsSeparator)
{
    seconds = writableSeconds(seconds);
    const auto hours = static_cast<long long>(seconds / 3600.0f);
    // fmod's exact remainder, without its library call: in double, x - 3600 * floor(x / 3600) is exact
    // for every float below 2^31.
    const double whole = seconds;
    const auto remainder = static_cast<float>(whole - 3600.0 * std::floor(whole / 3600.0));
    const auto minutes = static_cast<long long>(remainder / 60.0f);
    const auto secs = static_cast<long long>(seconds) % 60;
    const auto millis = static_cast<long long>((seconds - std::floor(seconds)) * 1000.0f);
    if (hours > 0 || forceHours) {
        out = writeNumber(out, hours, 2);
        *out++ = ':';
    }
    out = writeNumber(out, minutes, 2);
    *out++ = ':';
    out = writeNumber(out, secs, 2);
    if (withMilliseconds) {
        *out++ = millisecondsSeparator;
        out = writeNumber(out, millis, 3);
    }
    return out;
}

char* ExportTimeFormat::writeNumber(char* out, long long value, int width)
{
    // The common cases of every time field.
    if (width == 2 && value < 100) {
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return out + 2;
    }
    if (width == 3 && value < 1000) {
        out[0] = static_cast<char>('0' + value / 100);
        out[1] = static_cast<char>('0' + value / 10 % 10);
        out[2] = static_cast<char>('0' + value % 10);
        return out + 3;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count < width)
        digits[count++] = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}
