/*
 * Computes the root mean square of a block of samples, 0 for an empty one, and keeps a bounded
 * history of levels.
 */
#include "SoundLevels.h"

#include <cmath>

double SoundLevels::rms(const float* samples, qsizetype count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

void SoundLevels::append(double level)
{
    if (m_levels.size() >= maxCount)
        m_levels.removeFirst();
    m_levels.append(level);
}
