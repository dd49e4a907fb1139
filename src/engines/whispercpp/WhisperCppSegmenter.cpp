/*
 * Collects words from successive batches and cuts them into numbered segments. append() takes the
 * waiting words together with the new ones, merges lone punctuation and closes a segment at a stop
 * mark or the length limit; what remains stays in m_bufferWords for the next call. flush() closes
 * that remainder at the end, and reset() prepares for another transcription.
 */
#include "engines/whispercpp/WhisperCppSegmenter.h"

#include "model/UuidText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

constexpr char16_t stopChars[] = {u'.', u'!', u'?', u',', u';', u':', u'\u2026',
                                  u'\uFF0C', u'\u3002', u'\uFF01', u'\uFF1F', u'\uFF1B'};

// Marks such as quotes, dashes and brackets join the previous word but do not close a segment, as
// they are missing from stopChars.
constexpr char16_t punctuationChars[] = {u'.', u'!', u'?', u',', u';', u':', u'\u3002', u'\uFF01', u'\uFF1F',
                                         u'\uFF0C', u'\uFF1B', u'\uFF1A', u'\u061F', u'\u06D4', u'\u0964', u'\'',
                                         u'"', u'-', u'\u2014', u'\u2013', u'(', u')', u'[', u']', u'{', u'}'};

template <size_t N>
bool isOneOf(QChar c, const char16_t (&set)[N])
{
    return std::find(std::begin(set), std::end(set), c.unicode()) != std::end(set);
}

bool isPunctuationToken(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The one-character ellipsis is not in punctuationChars, so it is accepted here.
    if (trimmed == QLatin1String("...") || trimmed == QStringLiteral("\u2026"))
        return true;
    return std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return isOneOf(c, punctuationChars); });
}

bool endsWithStopChar(const QString& word)
{
    const QString trimmed = word.trimmed();
    return !trimmed.isEmpty() && isOneOf(trimmed.back(), stopChars);
}

// User-perceived characters; never more than the UTF-16 length, so short texts need no counting.
bool reachesCharacterLimit(const QString& text)
{
    if (text.size() < WhisperCppSegmenter::maxSegmentCharacters)
        return false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count >= WhisperCppSegmenter::maxSegmentCharacters;
}

// Hundredths, halves away from zero.
float roundToHundredths(float seconds)
{
    return std::round(seconds * 100.0f) / 100.0f;
}

}

void WhisperCppSegmenter::reset()
{
    m_lastSegmentPosition = 0;
    m_lastSegmentWordPosition = 0;
    // Waiting words are dropped without becoming a segment, so flush() must come first if they are
    // wanted.
    m_bufferWords.clear();
}

QList<WhisperCppClosedSegment> WhisperCppSegmenter::append(const QList<WhisperCppAsyncSegment>& batch)
{
    QList<WhisperCppPendingWord> words = std::exchange(m_bufferWords, {});
    for (const WhisperCppAsyncSegment& segment : batch)
        for (const WhisperCppAsyncWord& word : segment.words)
            words.append(makeWord(word));

    QList<WhisperCppClosedSegment> closed;
    QString text;
    float start = 0;
    bool startPending = true;
    // Merging covers the waiting words too, so a mark that opens a batch joins the last waiting
    // word.
    for (const WhisperCppPendingWord& word : mergePunctuationWords(words)) {
        if (std::exchange(startPending, false))
            start = word.start;
        m_bufferWords.append(word);
        text += word.word;
        // The limit is checked after a whole word is added, so a word is never split and a segment
        // can exceed 500 characters.
        if (!endsWithStopChar(word.word) && !reachesCharacterLimit(text))
            continue;
        // The duration is the difference of the rounded times, while start and end stay unrounded:
        // 1.234 to 2.348 gives 2.35 - 1.23 = 1.12.
        const float duration = roundToHundredths(word.end) - roundToHundredths(start);
        closed.append(close(std::exchange(text, {}).trimmed(), start, word.end, duration));
        startPending = true;
    }
    return closed;
}

std::optional<WhisperCppClosedSegment> WhisperCppSegmenter::flush()
{
    if (m_bufferWords.isEmpty())
        return std::nullopt;
    m_bufferWords = mergePunctuationWords(m_bufferWords);
    QString text;
    for (const WhisperCppPendingWord& word : m_bufferWords)
        text += word.word;
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const float start = roundToHundredths(m_bufferWords.first().start);
    const float end = roundToHundredths(m_bufferWords.last().end);
    return close(text, start, end, end - start);
}

QList<WhisperCppPendingWord> WhisperCppSegmenter::mergePunctuationWords(const QList<WhisperCppPendingWord>& words)
{
    QList<WhisperCppPendingWord> merged;
    for (const WhisperCppPendingWord& word : words) {
        if (!isPunctuationToken(word.word) || merged.isEmpty()) {
            merged.append(word);
            continue;
        }
        WhisperCppPendingWord& earlier = merged.last();
        // "Hello" and "!" become "Hello!", with the earlier word's id, start and position and the
        // lower of the two probabilities.
        earlier.end = word.end;
        earlier.word += word.word;
        earlier.probability = std::min(earlier.probability, word.probability);
    }
    return merged;
}

WhisperCppPendingWord WhisperCppSegmenter::makeWord(const WhisperCppAsyncWord& word)
{
    // Numbers are given before merging, so positions can have gaps: "Hello", "!" and "you" get 1,
    // 2 and 3, and after merging 1 and 3 remain.
    return WhisperCppPendingWord{newUuidText(), word.word, float(word.start), float(word.end), float(word.probability),
                                 ++m_lastSegmentWordPosition};
}

WhisperCppClosedSegment WhisperCppSegmenter::close(QString text, float start, float end, float duration)
{
    // The post-increment numbers the first segment 0, and the exchange hands over the words and
    // empties the buffer for the next segment.
    return WhisperCppClosedSegment{std::move(text), start, end, duration, m_lastSegmentPosition++,
                                   std::exchange(m_bufferWords, {})};
}
