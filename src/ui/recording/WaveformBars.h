#pragma once

#include <QList>

// The bar meter of recent levels: one bar of 5 points and a gap of 3 per 8 points of width, newest
// on the right.
class WaveformBars {
public:
    WaveformBars() = delete;

    // The levels that get a bar in this width: the newest ones, oldest first.
    static QList<double> visibleLevels(const QList<double>& levels, double width);
    // Half the view's height at full level, never under 4.
    static double barHeight(double level, double viewHeight);
};
