/*
 * Works out a wrapping grid of equal tiles as plain geometry, without touching any items. The
 * width gives the number of columns, the columns give the tile width, and only then are heights
 * asked for, since they depend on that width.
 */
#include "ui/shell/FlowArrangement.h"

#include <algorithm>
#include <cmath>

namespace {

bool bounded(std::optional<double> width)
{
    // An infinite or NaN width counts as none.
    return width && std::isfinite(*width);
}

int columnCount(std::optional<double> width, int count, double spacing)
{
    if (!bounded(width))
        return std::max(count, 1);
    // n tiles have n - 1 gaps, so one spacing is added to the width: 400 wide with spacing 10
    // gives 410 / 130, thus 3 columns. At least one column remains however narrow the width.
    return std::max(int(std::floor((*width + spacing) / (FlowArrangement::minTileWidth + spacing))), 1);
}

double tileWidthFor(std::optional<double> width, int perRow, double spacing)
{
    if (!bounded(width))
        return FlowArrangement::maxTileWidth;
    const double share = (*width - (perRow - 1) * spacing) / perRow;
    return std::min(std::max(share, FlowArrangement::minTileWidth), FlowArrangement::maxTileWidth);
}

} // namespace

FlowArrangement FlowArrangement::arrange(std::optional<double> width, int count, double spacing, double rowSpacing,
    const std::function<double(int, double)>& heightForWidth)
{
    FlowArrangement result;
    result.columns = columnCount(width, count, spacing);
    // Never 0, as it is both a divisor and the loop's step.
    const int perRow = count > 0 ? std::min(count, result.columns) : 1;
    result.tileWidth = tileWidthFor(width, perRow, spacing);
    result.neededWidth = bounded(width) ? *width : 0;

    double y = 0;
    for (int rowStart = 0; rowStart < count; rowStart += perRow) {
        const int rowEnd = std::min(rowStart + perRow, count);
        double rowHeight = 0;
        for (int i = rowStart; i < rowEnd; ++i)
            rowHeight = std::max(rowHeight, heightForWidth(i, result.tileWidth));
        for (int i = rowStart; i < rowEnd; ++i)
            result.frames.append({(i - rowStart) * (result.tileWidth + spacing), y, result.tileWidth, rowHeight});
        y += rowHeight + rowSpacing;
    }
    result.neededHeight = count > 0 ? y - rowSpacing : 0;
    return result;
}
