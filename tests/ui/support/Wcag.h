#pragma once

// WCAG 2 relative luminance and contrast ratio, for tests that check text and controls can be told
// from what is behind them.
#include <QColor>

#include <algorithm>
#include <cmath>

namespace Wcag {

inline double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

inline double relativeLuminance(const QColor& c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double ratio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A translucent fill as it shows over an opaque page.
inline QColor composite(const QColor& fill, const QColor& page)
{
    const double a = fill.alphaF();
    return QColor::fromRgbF(float(fill.redF() * a + page.redF() * (1 - a)),
                            float(fill.greenF() * a + page.greenF() * (1 - a)),
                            float(fill.blueF() * a + page.blueF() * (1 - a)));
}

constexpr double textMinimum = 4.5;
constexpr double partMinimum = 3.0;

} // namespace Wcag
