#include "processing/ExportTimeFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Times that are not finite, negative or too large for the integer fields are written as the nearest
// time that is (0, or about 285 billion years).
float writableSeconds(float seconds)
{
    constexpr float longest = 9.0e18f;
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return std::min(seconds, longest);
}

} // namespace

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
