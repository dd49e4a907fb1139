#include "model/UnspacedScript.h"

#include <QList>
#include <QStringView>

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kRanges[] = {
    {0x0E00, 0x0EFF}, // Thai, Lao
    {0x1000, 0x109F}, // Myanmar
    {0x1780, 0x17FF}, // Khmer
    {0x3040, 0x30FF}, // Hiragana, Katakana
    {0x3400, 0x4DBF}, // CJK extension A
    {0x4E00, 0x9FFF}, // CJK unified ideographs
    {0xF900, 0xFAFF}, // CJK compatibility ideographs
    {0xFF66, 0xFF9F}, // halfwidth Katakana
    {0x20000, 0x3134F}, // CJK extensions B to G
};

bool inRanges(char32_t code)
{
    for (const Range& range : kRanges)
        if (code >= range.first && code <= range.last)
            return true;
    return false;
}

} // namespace

bool UnspacedScript::contains(const QString& text)
{
    for (char32_t code : QStringView(text).toUcs4())
        if (inRanges(code))
            return true;
    return false;
}

QString UnspacedScript::globPattern()
{
    QString pattern = "*[";
    for (const Range& range : kRanges) {
        pattern += QString::fromUcs4(&range.first, 1) + "-";
        pattern += QString::fromUcs4(&range.last, 1);
    }
    return pattern + "]*";
}
