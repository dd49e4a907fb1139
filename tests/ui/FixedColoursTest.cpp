#include "ViewSourceScan.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A colour written into a view stays the same in both schemes; views take theirs from `Theme` or the
// palette. Colours derived from those (Qt.rgba(Theme.accent.r, ...), Qt.darker(...)) are fine, and so
// are colour names used as keys.
const QRegularExpression fixedColour(
    R"re("#[0-9a-fA-F]{3,8}"|Qt\.(rgba|hsla|hsva)\(\s*[0-9.]|[:?]\s*"(red|white|black|gray|grey|green|blue|orange|yellow|firebrick|darkorange)")re");

// Every view; the controls of qml/common take theirs from the theme in their own way.
bool checked(const QString& path)
{
    return path.endsWith(".qml") && !path.contains("/common/");
}

TEST(FixedColoursTest, ViewsTakeTheirColoursFromTheThemeOrThePalette)
{
    expectNoViewLineMatches(fixedColour, checked);
}

} // namespace
