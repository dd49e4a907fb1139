#include "model/ColorUtils.h"

#include "model/SegmentSpeaker.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRandomGenerator>

namespace {

// The named colours speakers are drawn in, in palette order.
constexpr QRgb kPalette[] = {
    0x3584E4, // blue
    0x2EC27E, // green
    0xFF7800, // orange
    0x9141AC, // purple
    0xE05A9E, // pink
    0xE01B24, // red
    0xF6D32D, // yellow
    0x1F9EA8, // teal
    0x5B4FC9, // indigo
    0x3CCFB0, // mint
    0x33B5E5, // cyan
    0x986A44, // brown
    0x8E8E8E, // gray
    0x000000, // black
};
constexpr qint64 kPaletteSize = std::size(kPalette);
constexpr quint32 kRandomPaletteSize = 12;

QColor primaryColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// Truncates a 16-bit channel to 8 bits exactly, so 0.5 gives 127 and stored bytes come back unchanged.
int truncatedByte(quint16 channel)
{
    return int(quint32(channel) * 255 / 65535);
}

// Reads leading hexadecimal digits (the text is upper case) and stops at the first other character.
quint32 scanHex(const QString& text)
{
    quint32 value = 0;
    for (const QChar c : text) {
        int digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            break;
        value = value * 16 + quint32(digit);
    }
    return value;
}

} // namespace

QColor speakerColor(qint64 index)
{
    // A negative index would otherwise point outside the palette.
    const qint64 slot = ((index % kPaletteSize) + kPaletteSize) % kPaletteSize;
    return QColor::fromRgb(kPalette[slot]);
}

QColor speakerColor(const SegmentSpeaker& speaker)
{
    return speakerColor(speaker.index());
}

QColor randomSpeakerColor()
{
    return QColor::fromRgb(kPalette[QRandomGenerator::system()->bounded(kRandomPaletteSize)]);
}

QString hexString(const QColor& color)
{
    if (!color.isValid())
        return "#000000";
    const QRgba64 rgb = color.toRgb().rgba64();
    return QString::asprintf("#%02X%02X%02X", truncatedByte(rgb.red()), truncatedByte(rgb.green()),
                             truncatedByte(rgb.blue()));
}

QColor colorFromHex(const std::optional<QString>& text)
{
    if (!text)
        return primaryColor();
    QString digits = text->trimmed().toUpper();
    if (digits.startsWith('#'))
        digits.remove(0, 1);
    if (digits.size() != 6)
        return primaryColor();
    const quint32 value = scanHex(digits);
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}
