#include "processing/SubtitleCueText.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// The lines that carry text, joined by line feeds: CRLF and lone CR count as line ends.
QString withoutBlankLines(const QString& text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
    QStringList lines = unified.split('\n');
    lines.removeIf([](const QString& line) { return isBlank(line); });
    return lines.join('\n');
}

} // namespace

// "-->" (and any longer run of hyphens before ">") becomes "->".
QString SubtitleCueText::srt(const QString& text)
{
    const QString lines = withoutBlankLines(text);
    QString out;
    out.reserve(lines.size());
    for (const QChar c : lines) {
        if (c == '>')
            while (out.endsWith(QLatin1String("--")))
                out.chop(1);
        out += c;
    }
    return out;
}

QString SubtitleCueText::vtt(const QString& text)
{
    QString out = withoutBlankLines(text);
    return out.replace('&', QLatin1String("&amp;")).replace('<', QLatin1String("&lt;")).replace('>', QLatin1String("&gt;"));
}
