#include "ViewSourceScan.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A check mark or an arrow typed as text is drawn in whatever font has the glyph, at the text's size and
// colour, and a screen reader reads it as a symbol's name; views draw these states with the theme's icons.
// Written as characters or as \u escapes.
const QRegularExpression glyphIcon(
    QStringLiteral("[\u2713\u2714\u21E9\u2913\u2B07\u2193]|\\\\u(2713|2714|21[eE]9|2913|2[bB]07|2193)"));

TEST(GlyphIconsTest, ViewsDrawStatesWithTheThemesIconsRatherThanTextGlyphs)
{
    expectNoViewLineMatches(glyphIcon, [](const QString& path) { return path.endsWith(".qml"); });
}

} // namespace
