#pragma once

#include <QList>
#include <QRectF>

#include <functional>
#include <optional>

// Equally wide tiles (120 to 150 points) that wrap into rows; each row is as tall as its tallest tile.
struct FlowArrangement {
    static constexpr double minTileWidth = 120;
    static constexpr double maxTileWidth = 150;

    double tileWidth = maxTileWidth;
    int columns = 1;
    QList<QRectF> frames; // one per child, relative to the layout's top-left corner
    double neededWidth = 0;
    double neededHeight = 0;

    // width: the proposed width, none when unbounded. heightForWidth gives child i's height at a tile width.
    static FlowArrangement arrange(std::optional<double> width, int count, double spacing, double rowSpacing,
        const std::function<double(int index, double tileWidth)>& heightForWidth);
};
