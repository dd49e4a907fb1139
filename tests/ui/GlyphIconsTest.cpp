#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// A check mark or an arrow typed as text is drawn in whatever font has the glyph, at the text's size and
// colour, and a screen reader reads it as a symbol's name; views draw these states with the theme's icons.
// Written as characters or as \u escapes.
const QRegularExpression glyphIcon(
    QStringLiteral("[\u2713\u2714\u21E9\u2913\u2B07\u2193]|\\\\u(2713|2714|21[eE]9|2913|2[bB]07|2193)"));

TEST(GlyphIconsTest, ViewsDrawStatesWithTheThemesIconsRatherThanTextGlyphs)
{
    int views = 0;
    for (QDirIterator it(":/qml", QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.endsWith(".qml"))
            continue;
        ++views;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_FALSE(glyphIcon.match(lines[i]).hasMatch())
                << path.toStdString() << ":" << i + 1 << ": " << lines[i].trimmed().toStdString();
    }
    EXPECT_GT(views, 0) << "no view was read";
}

} // namespace
