#include "ai/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {
namespace {

// The UTF-16 offset where the character after the first `limit` ones starts, or -1 when text is shorter.
qsizetype boundaryAfter(const QString& text, qsizetype limit, qsizetype& counted)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    counted = 0;
    qsizetype position = 0;
    while (counted < limit && (position = finder.toNextBoundary()) >= 0)
        ++counted;
    return counted == limit ? (limit == 0 ? 0 : position) : -1;
}

} // namespace

qsizetype count(const QString& text)
{
    qsizetype counted = 0;
    boundaryAfter(text, text.size(), counted);
    return counted;
}

QString left(const QString& text, qsizetype limit)
{
    qsizetype counted = 0;
    const qsizetype end = boundaryAfter(text, limit, counted);
    return end < 0 ? text : text.left(end);
}

} // namespace Graphemes
