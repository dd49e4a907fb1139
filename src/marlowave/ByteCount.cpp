/*
 * Formats a byte count in the largest unit that keeps the number at 1 or more, up to PB.
 */
#include "ByteCount.h"

#include <cmath>
#include <cstdio>

namespace marlowave {

std::string binaryByteCount(std::int64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Rounding first lets a whole result drop its decimal: 2050 bytes are 2.002 KB, shown as "2
    // KB".
    const double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == std::floor(rounded))
        std::snprintf(text, sizeof text, "%.0f %s", rounded, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", rounded, units[unit]);
    return text;
}

}
