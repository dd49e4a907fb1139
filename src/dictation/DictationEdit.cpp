/*
 * Cuts by code points, not UTF-16 units; removing more than there is leaves an empty text.
 */
#include "dictation/DictationEdit.h"

#include <QList>

#include <algorithm>

QString withoutLastCharacters(const QString& text, int characters)
{
    const QList<uint> ucs4 = text.toUcs4();
    const qsizetype keep = std::max<qsizetype>(ucs4.size() - characters, 0);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()), keep);
}
