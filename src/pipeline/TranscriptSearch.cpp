/*
 * Turns a search rule into hit offsets and uses these to list matches or rebuild texts.
 * occurrences() does the scanning; findMatches() wraps its offsets with the segment's id, while
 * replaced() copies the stretches between them into a new string. Whole-word checks and the
 * closing of gaps after a deletion sit in the local helpers. No state is kept between calls, so a
 * list of matches is out of date as soon as a segment's text changes.
 */
#include "pipeline/TranscriptSearch.h"

#include "model/TranscribeSegment.h"

#include <QTextBoundaryFinder>

namespace {

// Offsets count within the text passed in, and a match does not record whether that was the
// segment's text or its translation. The identifier is made afresh for each hit, so it differs
// from one search to the next even when the hit is the same.
void appendMatches(QList<SegmentMatch>& matches, const QString& segmentId, const QString& text, const SearchRule& rule)
{
    for (const qsizetype found : TranscriptSearch::occurrences(text, rule))
        matches.append({QUuid::createUuid(), segmentId, found, rule.keyword.size()});
}

// A keyword that begins or ends with a word's character needs a word boundary there; one that begins or
// ends with a mark or a space is whole wherever it lies.
bool isWholeWord(QTextBoundaryFinder& words, const QString& keyword, qsizetype start)
{
    // The keyword must not be empty, since front() and back() are read, and the finder must run
    // over the text that start counts in. "cat" fails in "concat" because offset 3 is inside a
    // word; "C++" has only its front checked, as "+" needs no boundary.
    const auto needsBoundary = [](QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; };
    words.setPosition(start);
    if (needsBoundary(keyword.front()) && !words.isAtBoundary())
        return false;
    words.setPosition(start + keyword.size());
    return !needsBoundary(keyword.back()) || words.isAtBoundary();
}

// A deleted word leaves one space, not two: the space after it goes when it began the text or followed a
// space; else the space before it goes when it ended the text or stood before punctuation.
void closeGap(QString& out, const QString& text, qsizetype& from)
{
    // Looks at the output built so far, not at the source text, so a gap closed by an earlier
    // deletion counts as closed. Deleting "b" from "a b c" skips the second space and gives "a c";
    // deleting "hello" from "Say hello." chops the space and gives "Say.".
    const bool spaceBefore = !out.isEmpty() && out.back() == u' ';
    const bool spaceAfter = from < text.size() && text[from] == u' ';
    if (spaceAfter && (out.isEmpty() || spaceBefore))
        ++from;
    else if (spaceBefore && (from == text.size() || text[from].isPunct()))
        out.chop(1);
}

} // namespace

QList<qsizetype> TranscriptSearch::occurrences(const QString& text, const SearchRule& rule)
{
    QList<qsizetype> starts;
    const QString& keyword = rule.keyword;
    if (keyword.isEmpty())
        return starts;
    const Qt::CaseSensitivity sensitivity = rule.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    for (qsizetype found = text.indexOf(keyword, 0, sensitivity); found >= 0;) {
        const bool whole = !rule.wholeWords || isWholeWord(words, keyword, found);
        if (whole)
            starts.append(found);
        // An accepted hit is stepped over whole, so "aa" is found in "aaaa" at 0 and 2. A rejected
        // one moves the search by one character, because a valid hit may overlap it: "a a" in "ba
        // a a" fails at 1 but is whole at 3.
        found = text.indexOf(keyword, found + (whole ? keyword.size() : 1), sensitivity);
    }
    return starts;
}

QList<SegmentMatch> TranscriptSearch::findMatches(const QList<TranscribeSegment*>& segments, const SearchRule& rule)
{
    QList<SegmentMatch> matches;
    if (rule.keyword.isEmpty())
        return matches;
    for (const TranscribeSegment* segment : segments) {
        appendMatches(matches, segment->id(), segment->text(), rule);
        if (const std::optional<QString> translated = segment->translatedText())
            appendMatches(matches, segment->id(), *translated, rule);
    }
    return matches;
}

QString TranscriptSearch::replaced(const QString& text, const SearchRule& rule, const QString& replacement)
{
    QString out;
    qsizetype from = 0;
    // Hits come from the unchanged text, so a replacement that contains the keyword is not
    // searched again: "a" replaced by "aa" turns "aba" into "aabaa" and ends there.
    for (const qsizetype start : occurrences(text, rule)) {
        out += QStringView(text).sliced(from, start - from);
        from = start + rule.keyword.size();
        if (replacement.isEmpty())
            closeGap(out, text, from);
        else
            out += replacement;
    }
    out += QStringView(text).sliced(from);
    return out;
}

void TranscriptSearch::replaceAll(const QList<TranscribeSegment*>& segments, const SearchRule& rule,
                                  const QString& replacement)
{
    if (rule.keyword.isEmpty())
        return;
    for (TranscribeSegment* segment : segments) {
        const QString text = replaced(segment->text(), rule, replacement);
        // The setters run only on a real difference, so segments without a hit are not written to.
        if (text != segment->text())
            segment->setText(text);
        if (const std::optional<QString> translated = segment->translatedText())
            if (const QString changed = replaced(*translated, rule, replacement); changed != *translated)
                segment->setTranslatedText(changed);
    }
}
