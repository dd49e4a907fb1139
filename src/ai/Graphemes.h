#pragma once

#include <QString>

// Lengths as a reader counts them: user-perceived characters (extended grapheme clusters).
namespace Graphemes {

qsizetype count(const QString& text);
// The first `limit` characters of text, whole clusters only.
QString left(const QString& text, qsizetype limit);

} // namespace Graphemes
