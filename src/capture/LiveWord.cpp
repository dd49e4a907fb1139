/*
 * Builds words from recognised pieces of text.
 */
#include "capture/LiveWord.h"

void appendLivePiece(std::vector<LiveWord>& words, const QString& text, double start, double end)
{
    if (text.trimmed().isEmpty())
        return;
    // A first piece without a space gets one, so "ing" is stored as " ing".
    if (words.empty() || text.startsWith(QLatin1Char(' '))) {
        words.push_back({text.startsWith(QLatin1Char(' ')) ? text : QLatin1Char(' ') + text, start, end});
        return;
    }
    words.back().text += text;
    words.back().end = end;
}
