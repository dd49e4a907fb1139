/*
 * Tests characters against a fixed list of marks, each a single UTF-16 unit, so comparing one
 * QChar is enough. Empty or all-blank text does not count as ended.
 */
#include "engines/runners/SegmentStopChars.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char16_t stopChars[] = {u'.', u'!', u'?', u',', u';', u':', u'\u2026',
                                  u'\uFF0C', u'\u3002', u'\uFF01', u'\uFF1F', u'\uFF1B'};

} // namespace

bool SegmentStopChars::contains(QChar character)
{
    return std::find(std::begin(stopChars), std::end(stopChars), character.unicode()) != std::end(stopChars);
}

bool SegmentStopChars::endsTrimmedText(const QString& text)
{
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && contains(trimmed.back());
}
