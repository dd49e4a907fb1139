#pragma once

// Colours read back from a rendered frame, for tests that check what a person sees.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>

#include <cstdlib>

namespace PixelInk {

inline int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The area an item covers in the frame.
inline QRect areaOf(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height())).toAlignedRect();
}

// The mean colour of what is drawn in the area apart from the background behind it: a glyph's or a
// label's ink; the background itself where nothing is drawn.
inline QColor inkIn(const QImage& image, QRect area, const QColor& background)
{
    long sums[3] = {0, 0, 0};
    long count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (distance(pixel, background) < 60)
                continue;
            sums[0] += pixel.red();
            sums[1] += pixel.green();
            sums[2] += pixel.blue();
            ++count;
        }
    if (count == 0)
        return background;
    return QColor(int(sums[0] / count), int(sums[1] / count), int(sums[2] / count));
}

} // namespace PixelInk
