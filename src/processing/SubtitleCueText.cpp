#include "processing/SubtitleCueText.h"

#include "processing/AsciiScan.h"
#include "processing/ExportBuffer.h"

#include <QString>

#include <algorithm>
#include <optional>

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

// Whether UTF-8 text is blank; unknown when it holds nothing but ASCII white space and other characters.
std::optional<bool> isBlankAscii(QByteArrayView utf8)
{
    bool ascii = true;
    for (const char c : utf8) {
        if (static_cast<uchar>(c) >= 0x80)
            ascii = false;
        else if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return ascii ? std::optional<bool>(true) : std::nullopt;
}

} // namespace

// CRLF and a lone CR end a line as a line feed does. Most texts hold neither, and in SRT no ">", so one
// scan for the three usually lets the text be copied whole.
void SubtitleCueText::append(QStringView text)
{
    if (AsciiScan::indexOfAny<u'\n', u'\r', u'>'>(text) < 0) {
        if (isBlank(text))
            return;
        if (m_format == Format::vtt)
            return appendPlainLine(text);
        startLine();
        return m_out.append(text);
    }
    qsizetype lineStart = 0;
    qsizetype lineEnd;
    while ((lineEnd = AsciiScan::indexOfAny<u'\n', u'\r'>(text.sliced(lineStart))) >= 0) {
        lineEnd += lineStart;
        appendLine(text.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + (text[lineEnd] == u'\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == u'\n' ? 2 : 1);
    }
    appendLine(text.sliced(lineStart));
}

// Most texts hold no line end and nothing the format changes, so their UTF-8 is copied as it is. The
// others are decoded: UTF-8 that QString::toUtf8 wrote decodes and encodes again to the same bytes.
void SubtitleCueText::appendUtf8(QByteArrayView utf8)
{
    const bool changed = m_format == Format::vtt ? AsciiScan::hasSpecialByte<false, '\n', '\r', '&', '<', '>'>(utf8)
                                                 : AsciiScan::hasSpecialByte<false, '\n', '\r', '>'>(utf8);
    if (changed)
        return append(QString::fromUtf8(utf8));
    if (isBlankUtf8(utf8))
        return;
    startLine();
    m_out.appendUtf8(utf8);
}

bool SubtitleCueText::isBlankUtf8(QByteArrayView utf8)
{
    const std::optional<bool> blank = isBlankAscii(utf8);
    return blank ? *blank : isBlank(QString::fromUtf8(utf8));
}

void SubtitleCueText::appendLine(QStringView line)
{
    if (!isBlank(line))
        appendPlainLine(line);
}

// A line that is not blank and holds no line end.
void SubtitleCueText::appendPlainLine(QStringView line)
{
    startLine();
    if (m_format == Format::vtt)
        m_out.appendEscaped<false, u'&', u'<', u'>'>(line, [](QChar c) { return vttEscape(c); });
    else
        appendSrtLine(line);
}

void SubtitleCueText::startLine()
{
    if (m_hasLine)
        m_out.append('\n');
    m_hasLine = true;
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
