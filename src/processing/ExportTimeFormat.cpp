#include "processing/ExportTimeFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    seconds = writableSeconds(seconds);
    const auto hours = static_cast<long long>(seconds / 3600.0f);
    const auto minutes = static_cast<long long>(std::fmod(seconds, 3600.0f) / 60.0f);
    const auto secs = static_cast<long long>(seconds) % 60;
    const auto millis = static_cast<long long>((seconds - std::floor(seconds)) * 1000.0f);
    const bool withHours = hours > 0 || forceHours;

    char text[64];
    if (withHours && withMilliseconds)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", hours, minutes, secs, millis);
    else if (withHours)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, secs);
    else if (withMilliseconds)
        std::snprintf(text, sizeof text, "%02lld:%02lld,%03lld", minutes, secs, millis);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, secs);
    return QString::fromLatin1(text);
}
