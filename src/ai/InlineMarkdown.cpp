/*
 * Converts inline Markdown (code spans, links, bold, italics and backslash escapes) to the HTML
 * subset that Qt's rich text shows. render walks the text once and asks elementAt at each ASCII
 * punctuation or symbol character whether an element starts there. Link labels and emphasised text
 * go back through render, so elements nest. Whatever is not recognised is escaped and shown as
 * typed.
 */
#include "ai/InlineMarkdown.h"

#include <QUrl>

#include <optional>

namespace InlineMarkdown {
namespace {

QString render(QStringView text);

QString escaped(QStringView text)
{
    return text.toString().toHtmlEscaped();
}

bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && c.isPunct();
}

// Qt classes the backtick as a symbol and not as punctuation, so without isSymbol render would
// never try a code span.
bool isSymbolPunctuation(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

qsizetype runLength(QStringView text, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == c)
        ++end;
    return end - at;
}

// Where the code span opened by `length` backticks at `from` ends, or -1.
qsizetype codeSpanEnd(QStringView text, qsizetype from, qsizetype length)
{
    for (qsizetype i = from; i < text.size();) {
        const qsizetype run = runLength(text, i, '`');
        // Only a run of exactly the opening length closes the span, so a span opened by two
        // backticks may contain a single one.
        if (run == length)
            return i;
        i += run ? run : 1;
    }
    return -1;
}

// A marker followed by a blank or by the end opens nothing, so the star in "2 * 3" stays a star.
// An underscore after a letter or digit does not open either, which keeps snake_case intact.
bool canOpen(QStringView text, qsizetype at, qsizetype width, QChar marker)
{
    const qsizetype after = at + width;
    if (after >= text.size() || text[after].isSpace())
        return false;
    return marker != '_' || at == 0 || !text[at - 1].isLetterOrNumber();
}

// The closing delimiter of `width` markers after `from`: not after a blank, of a matching run, and
// for underscores not inside a word.
qsizetype closerOf(QStringView text, qsizetype from, qsizetype width, QChar marker)
{
    // Starting one past `from` keeps the emphasised text from being empty.
    for (qsizetype i = from + 1; i < text.size();) {
        const qsizetype run = runLength(text, i, marker);
        if (run == 0) {
            ++i;
            continue;
        }
        // A single marker skips runs of exactly two, which belong to bold. In "*a **b** c*" the
        // italic opened at 0 passes the pairs at 3 and 6 and closes at 10.
        const bool fits = width == 2 ? run >= 2 : run != 2;
        const qsizetype end = i + width;
        const bool wordAfter = marker == '_' && end < text.size() && text[end].isLetterOrNumber();
        if (fits && !text[i - 1].isSpace() && !wordAfter)
            return i;
        i += run;
    }
    return -1;
}

// The label is a view into the parsed text and must not outlive it; end is the offset just past
// the closing parenthesis.
struct Link {
    QStringView label;
    QString target;
    qsizetype end = 0;
};

std::optional<Link> linkAt(QStringView text, qsizetype at)
{
    const qsizetype labelEnd = text.indexOf(u']', at + 1);
    if (labelEnd < 0 || labelEnd + 1 >= text.size() || text[labelEnd + 1] != '(')
        return std::nullopt;
    const qsizetype targetEnd = text.indexOf(u')', labelEnd + 2);
    if (targetEnd < 0)
        return std::nullopt;
    const QString target = text.mid(labelEnd + 2, targetEnd - labelEnd - 2).toString();
    // Only these three schemes become links. Anything else, including an address that strict
    // parsing rejects, stays visible as plain text.
    const QString scheme = QUrl(target, QUrl::StrictMode).scheme().toLower();
    if (target.contains(' ') || (scheme != "http" && scheme != "https" && scheme != "mailto"))
        return std::nullopt;
    return Link{text.mid(at + 1, labelEnd - at - 1), target, targetEnd + 1};
}

// One element starting at `at`: its rich text and where the text continues, or nothing when the
// characters there are plain text.
std::optional<std::pair<QString, qsizetype>> elementAt(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    // An escaped marker is emitted and stepped over together with its backslash, so it cannot open
    // an element.
    if (c == '\\' && at + 1 < text.size() && isAsciiPunctuation(text[at + 1]))
        return std::pair{escaped(text.mid(at + 1, 1)), at + 2};
    if (c == '`') {
        const qsizetype length = runLength(text, at, '`');
        const qsizetype end = codeSpanEnd(text, at + length, length);
        // The whole unclosed run is emitted at once, so that its remaining backticks are not tried
        // as a shorter opener.
        if (end < 0)
            return std::pair{QString(length, '`'), at + length};
        return std::pair{"<code>" + escaped(text.mid(at + length, end - at - length)) + "</code>", end + length};
    }
    if (c == '[') {
        if (const std::optional<Link> link = linkAt(text, at))
            return std::pair{"<a href=\"" + link->target.toHtmlEscaped() + "\">" + render(link->label) + "</a>", link->end};
        return std::nullopt;
    }
    if (c != '*' && c != '_')
        return std::nullopt;
    // Bold is tried first; otherwise the first star of "**a**" would be examined as an italic
    // opener.
    for (const qsizetype width : {2, 1}) {
        if (runLength(text, at, c) < width || !canOpen(text, at, width, c))
            continue;
        const qsizetype close = closerOf(text, at + width, width, c);
        if (close < 0)
            continue;
        const QString tag = width == 2 ? "b" : "i";
        const QString inner = render(text.mid(at + width, close - at - width));
        return std::pair{"<" + tag + ">" + inner + "</" + tag + ">", close + width};
    }
    // No closer was found, so one marker becomes text and scanning resumes right after it.
    return std::pair{QString(c), at + 1};
}

QString render(QStringView text)
{
    QString html;
    for (qsizetype at = 0; at < text.size();) {
        if (const auto element = isSymbolPunctuation(text[at]) ? elementAt(text, at) : std::nullopt) {
            html += element->first;
            at = element->second;
        } else {
            // Escaping one UTF-16 unit at a time is harmless to surrogate pairs, since both halves
            // are appended unchanged in order.
            html += text[at] == '\n' ? QString("<br>") : escaped(text.mid(at, 1));
            ++at;
        }
    }
    return html;
}

} // namespace

QString toRichText(const QString& markdown)
{
    // pre-wrap keeps runs of spaces, which rich text would otherwise collapse into one.
    return "<span style=\"white-space: pre-wrap\">" + render(markdown) + "</span>";
}

} // namespace InlineMarkdown
