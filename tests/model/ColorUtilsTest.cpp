/*
 * Pins down how colours turn into "#RRGGBB" text and back, and how speakers get their colours.
 * Text that cannot be read as a colour falls back to the application's text colour, so the test
 * for that swaps the global palette through TextColour and gets it restored at scope end. The
 * speaker tests treat the colours as a ring of 14 entries, of which random draws use the first 12.
 */
#include "model/ColorUtils.h"
#include "model/SegmentSpeaker.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Sets the application's text colour for one test and restores the palette after it.
class TextColour {
public:
    explicit TextColour(const QColor& colour) : m_saved(QGuiApplication::palette())
    {
        // Works on a copy of the saved palette, so only WindowText differs while the object lives.
        QPalette palette = m_saved;
        palette.setColor(QPalette::WindowText, colour);
        QGuiApplication::setPalette(palette);
    }
    ~TextColour() { QGuiApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

} // namespace

TEST(ColorUtils, HexStringTruncatesComponents)
{
    struct Case {
        QColor colour;
        const char* expected;
    };
    // Components are cut, not rounded: 0.5 * 255 = 127.5 gives 7F, 0.0039 * 255 = 0.99 gives 00
    // and 0.0041 * 255 = 1.05 gives 01. An invalid QColor comes out as black.
    const Case cases[] = {
        {QColor(255, 0, 0), "#FF0000"},
        {QColor::fromRgbF(0.5f, 0.5f, 0.5f), "#7F7F7F"},
        {QColor::fromRgbF(0.999f, 0.0039f, 0.0041f), "#FE0001"},
        {QColor(0x12, 0xAB, 0xEF), "#12ABEF"},
        {QColor::fromHsv(120, 255, 255), "#00FF00"},
        {QColor::fromCmykF(0, 0, 0, 1), "#000000"},
        {QColor(), "#000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexString(c.colour), c.expected) << c.expected;
}

TEST(ColorUtils, EveryStoredByteSurvivesARoundTrip)
{
    for (int value = 0; value < 256; ++value) {
        // The three channels get different bytes, so swapped channels show up: value 1 gives
        // "#01FE07".
        const QString text = QString::asprintf("#%02X%02X%02X", value, 255 - value, (value * 7) % 256);
        EXPECT_EQ(hexString(colorFromHex(text)), text);
    }
}

TEST(ColorUtils, ColorFromHex)
{
    const QColor text(10, 20, 30);
    TextColour palette(text);
    struct Case {
        std::optional<QString> input;
        QColor expected;
    };
    // Space around the text and one leading # are taken off, and six characters must remain, or
    // the text colour is used. Six characters with a bad digit are read up to that digit: "12GG56"
    // yields 0x12, which lands in blue.
    const Case cases[] = {
        {" #ff8800 ", QColor(255, 136, 0)},
        {"\n00FF00\t", QColor(0, 255, 0)},
        {"#abcdef", QColor(0xAB, 0xCD, 0xEF)},
        {"GGGGGG", QColor(0, 0, 0)},
        {"#12GG56", QColor(0, 0, 0x12)},
        {"#FFF", text},
        {"##123456", text},
        {"#1234567", text},
        {"", text},
        {std::nullopt, text},
    };
    for (const Case& c : cases) {
        const QColor colour = colorFromHex(c.input);
        EXPECT_EQ(colour.rgba(), c.expected.rgba()) << c.input.value_or("<none>").toStdString();
        EXPECT_EQ(colour.alpha(), 255);
    }
}

TEST(ColorUtils, SpeakerColoursCycleThroughFourteenEntries)
{
    QSet<QRgb> palette;
    for (int index = 0; index < 14; ++index)
        palette.insert(speakerColor(index).rgb());
    EXPECT_EQ(palette.size(), 14);

    EXPECT_EQ(speakerColor(14), speakerColor(0));
    // The speaker's second argument picks the colour: 15 wraps to 15 - 14 = 1.
    EXPECT_EQ(speakerColor(SegmentSpeaker("Speaker 16", 15, std::nullopt)), speakerColor(1));
    EXPECT_EQ(speakerColor(13), QColor(Qt::black));
    EXPECT_EQ(speakerColor(-1), speakerColor(13));
}

TEST(ColorUtils, RandomSpeakerColourNeverGrayOrBlack)
{
    QSet<QRgb> allowed;
    for (int index = 0; index < 12; ++index)
        allowed.insert(speakerColor(index).rgb());
    QSet<QRgb> drawn;
    // Equal sets need each of the 12 colours to turn up. With even draws, 600 tries miss a given
    // one with a chance of (11/12)^600, which is practically nil.
    for (int draw = 0; draw < 600; ++draw)
        drawn.insert(randomSpeakerColor().rgb());
    EXPECT_EQ(drawn, allowed);
}
