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

// CRLF and a lone CR end a line as a line feed does.
void SubtitleCueText::append(QStringView text)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r')
            continue;
        appendLine(text.sliced(lineStart, i - lineStart));
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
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
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != '>' || i < 2 || line[i - 1] != '-' || line[i - 2] != '-')
            continue;
        qsizetype runStart = i - 2;
        while (runStart > plainFrom && line[runStart - 1] == '-')
            --runStart;
        m_out.append(line.sliced(plainFrom, runStart - plainFrom));
        plainFrom = i - 1;
    }
    m_out.append(line.sliced(plainFrom));
}
