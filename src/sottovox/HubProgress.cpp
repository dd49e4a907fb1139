/*
 * Turns byte counts into a capped fraction and a line of text.
 */
#include "HubProgress.h"

#include <algorithm>
#include <cmath>

namespace sottovox {

double HubProgress::fractionCompleted() const
{
    // Also keeps the division below from a zero total.
    if (totalUnitCount <= 0)
        return 1.0;
    return std::min(1.0, static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount));
}

// The percentage is rounded down: 399 of 400 bytes shows 99%, not 100%.
std::string HubProgress::description() const
{
    return std::to_string(completedUnitCount) + " of " + std::to_string(totalUnitCount) + " bytes, "
        + std::to_string(completedFiles) + " of " + std::to_string(totalFiles) + " files ("
        + std::to_string(static_cast<int>(std::floor(fractionCompleted() * 100))) + "%)";
}

} // namespace sottovox
