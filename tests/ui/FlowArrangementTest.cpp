/*
 * Checks how FlowArrangement::arrange turns an optional width, a child count and a measuring
 * callback into columns, a tile width, one frame per child and the size needed. Most tests go
 * through a helper that supplies fixed heights; one calls it directly to record the widths its
 * callback receives.
 */
#include "ui/shell/FlowArrangement.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

FlowArrangement arrange(std::optional<double> width, QList<double> heights, double spacing = 10, double rowSpacing = 8)
{
    // The callback ignores the tile width and refers to the helper's own parameter, so it is valid
    // only until the helper returns.
    return FlowArrangement::arrange(width, int(heights.size()), spacing, rowSpacing,
        [&heights](int index, double) { return heights[index]; });
}

} // namespace

TEST(FlowArrangementTest, ColumnsAndTileWidthFollowTheProposedWidth)
{
    struct Case {
        const char* name;
        std::optional<double> width;
        int children;
        int columns;
        double tileWidth;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // With a spacing of 10, three columns in 400 leave 400 - 20 = 380 to share, and seven in 1000
    // leave 1000 - 60 = 940. Tiles range from 120 to 150: an eighth column in 1000 would need 8 *
    // 120 + 70 = 1030.
    const Case cases[] = {
        {"three columns share 400", 400, 5, 3, 380.0 / 3},
        {"seven columns fit 1000", 1000, 9, 7, 940.0 / 7},
        {"two children in a wide row stay at most 150", 1000, 2, 7, 150},
        {"too narrow still gives one 120 tile", 100, 3, 1, 120},
        {"unbounded: one row of 150 tiles", std::nullopt, 4, 4, 150},
        {"infinite counts as unbounded", infinity, 3, 3, 150},
        {"unbounded and empty", std::nullopt, 0, 1, 150},
    };
    for (const Case& c : cases) {
        // Parentheses make c.children entries of height 20; braces would mean a list of two
        // values.
        const FlowArrangement result = arrange(c.width, QList<double>(c.children, 20));
        EXPECT_EQ(result.columns, c.columns) << c.name;
        EXPECT_NEAR(result.tileWidth, c.tileWidth, 1e-9) << c.name;
    }
}

TEST(FlowArrangementTest, RowsAreAsTallAsTheirTallestTile)
{
    // Three columns split the heights into 20, 50, 30 and 40, 10. The rows become 50 and 40 tall,
    // and the second starts at 50 + 8 = 58.
    const FlowArrangement result = arrange(400, {20, 50, 30, 40, 10});
    const double w = 380.0 / 3;
    const QList<QRectF> expected{
        {0, 0, w, 50}, {w + 10, 0, w, 50}, {2 * (w + 10), 0, w, 50},
        {0, 58, w, 40}, {w + 10, 58, w, 40}};
    ASSERT_EQ(result.frames.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(result.frames[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_EQ(result.frames[i].y(), expected[i].y()) << i;
        EXPECT_NEAR(result.frames[i].width(), expected[i].width(), 1e-9) << i;
        EXPECT_EQ(result.frames[i].height(), expected[i].height()) << i;
    }
    EXPECT_EQ(result.neededWidth, 400);
    EXPECT_EQ(result.neededHeight, 50 + 8 + 40);
}

TEST(FlowArrangementTest, ChildrenAreMeasuredAtTheTileWidth)
{
    QList<double> measuredAt;
    FlowArrangement::arrange(1000, 2, 10, 0, [&measuredAt](int, double tileWidth) {
        measuredAt.append(tileWidth);
        return 10.0;
    });
    // Exact equality also proves that each child is measured just once.
    EXPECT_EQ(measuredAt, QList<double>({150, 150}));
}

TEST(FlowArrangementTest, NeededSizeWithoutChildrenOrWidth)
{
    EXPECT_EQ(arrange(400, {}).neededHeight, 0);
    const FlowArrangement unbounded = arrange(std::nullopt, {30, 30});
    // Without a proposed width the needed width is reported as 0, although the second tile still
    // starts at 150 + 10 = 160.
    EXPECT_EQ(unbounded.neededWidth, 0);
    EXPECT_EQ(unbounded.neededHeight, 30);
    EXPECT_EQ(unbounded.frames[1].x(), 160);
}
