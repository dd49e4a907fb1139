/*
 * Fits recorded levels to a meter's size.
 */
#include "ui/recording/WaveformBars.h"

#include <algorithm>

QList<double> WaveformBars::visibleLevels(const QList<double>& levels, double width)
{
    // Width 100 gives 12 bars, so 50 levels lose their first 38.
    const qsizetype bars = width > 0 ? qsizetype(width * 0.125) : 0;
    return levels.mid(std::max<qsizetype>(0, levels.size() - bars));
}

double WaveformBars::barHeight(double level, double viewHeight)
{
    return std::max(viewHeight * level * 0.5, 4.0);
}
