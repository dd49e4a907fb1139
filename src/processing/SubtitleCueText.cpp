#include "processing/SubtitleCueText.h"

#include "processing/ExportBuffer.h"

#include <algorithm>

namespace {

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// Most characters lie above ">", the highest that needs a reference.
QLatin1StringView vttEscape(QChar c)
{
    if (c.unicode() > '>')
        return {};
    switch (c.unicode()) {
    case '&': return QLatin1StringView("&amp;");
    case '<': return QLatin1StringView("&lt;");
    case '>': return QLatin1StringView("&gt;");
    default: return {};
    }
}

} // namespace

// CRLF and a lone CR end a line as a line feed does. Most texts hold neither, so both are looked for
// with the (vectorised) search before any line is cut.
void SubtitleCueText::append(QStringView text)
{
    qsizetype lineStart = 0;
    qsizetype feed = text.indexOf(u'\n');
    qsizetype carriageReturn = text.indexOf(u'\r');
    while (feed >= 0 || carriageReturn >= 0) {
        const qsizetype lineEnd = feed < 0 ? carriageReturn
            : carriageReturn < 0           ? feed
                                           : std::min(feed, carriageReturn);
        appendLine(text.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + (lineEnd == carriageReturn && lineEnd + 1 == feed ? 2 : 1);
        if (feed >= 0 && feed < lineStart)
            feed = text.indexOf(u'\n', lineStart);
        if (carriageReturn >= 0 && carriageReturn < lineStart)
            carriageReturn = text.indexOf(u'\r', lineStart);
    }
    appendLine(text.sliced(lineStart));
}

void SubtitleCueText::appendLine(QStringView line)
{
    if (isBlank(line))
        return;
    if (m_hasLine)
        m_out.append('\n');
    m_hasLine = true;
    if (m_format == Format::vtt)
        m_out.appendEscaped(line, [](QChar c) { return vttEscape(c); });
    else
        appendSrtLine(line);
}

// "-->" (and any longer run of hyphens before ">") becomes "->".
void SubtitleCueText::appendSrtLine(QStringView line)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = line.indexOf(u'>'); i >= 0; i = line.indexOf(u'>', i + 1)) {
        if (i < 2 || line[i - 1] != '-' || line[i - 2] != '-')
            continue;
        qsizetype runStart = i - 2;
        while (runStart > plainFrom && line[runStart - 1] == '-')
            --runStart;
        m_out.append(line.sliced(plainFrom, runStart - plainFrom));
        plainFrom = i - 1;
    }
    m_out.append(line.sliced(plainFrom));
}
