/*
 * Gathers timed words into numbered segments. append puts the words left over from the last report
 * before the new ones and hands them to closeSegments, which returns the closed segments and
 * leaves the rest in the buffer. flush empties that buffer at the end, and numbering runs on
 * across reports until reset.
 */
#include "engines/runners/SottovoxSegmenter.h"

#include "engines/runners/SegmentStopChars.h"

#include "model/UuidText.h"

#include "sottovox/TranscriptionSegment.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// User-perceived characters, never more than the UTF-16 length, so short texts need no counting.
bool reachesCharacterLimit(const QString& text)
{
    if (text.size() < SottovoxSegmenter::maxSegmentCharacters)
        return false;
    // A text of 600 UTF-16 units may hold only 480 graphemes; it gets this far but stays open.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count >= SottovoxSegmenter::maxSegmentCharacters;
}

} // namespace

void SottovoxSegmenter::reset()
{
    m_lastSegmentPosition = 0;
    m_lastSegmentWordPosition = 0;
    m_bufferWords.clear();
}

QList<SottovoxSegmenter::Segment> SottovoxSegmenter::append(const std::vector<sottovox::TranscriptionSegment>& reported)
{
    // The buffer must be emptied first: closeSegments appends every pending word to it again, so
    // the waiting words would otherwise appear twice.
    QList<Word> pending = std::exchange(m_bufferWords, {});
    for (const sottovox::TranscriptionSegment& segment : reported)
        for (const sottovox::WordTiming& timing : segment.words.value_or(std::vector<sottovox::WordTiming>{}))
            pending.append(Word{newUuidText(), QString::fromStdString(timing.word), timing.start, timing.end,
                                timing.probability, ++m_lastSegmentWordPosition});
    const auto closesAfter = [](const QString& text, float, const Word& word) {
        return SegmentStopChars::endsTrimmedText(word.word) || reachesCharacterLimit(text);
    };
    return closeSegments(pending, m_bufferWords, m_lastSegmentPosition, closesAfter);
}

QList<SottovoxSegmenter::Segment> SottovoxSegmenter::closeSegments(const QList<Word>& pending, QList<Word>& buffer,
                                                                   qint64& position, const ClosesAfter& closesAfter)
{
    QList<Segment> closed;
    QString text;
    float start = 0;
    bool firstWord = true;
    for (const Word& word : pending) {
        if (std::exchange(firstWord, false))
            start = word.start;
        buffer.append(word);
        // Words are joined without a separator, so any spacing has to come with the words
        // themselves.
        text += word.word;
        if (!closesAfter(text, start, word))
            continue;
        // Each exchange leaves its source empty for the next segment. The post-increment hands out
        // the old number, so the first segment after a reset gets 0.
        closed.append(
            Segment{std::exchange(text, {}).trimmed(), start, word.end, position++, std::exchange(buffer, {})});
        firstWord = true;
    }
    return closed;
}

std::optional<SottovoxSegmenter::Segment> SottovoxSegmenter::flush()
{
    if (m_bufferWords.isEmpty())
        return std::nullopt;
    QString text;
    for (const Word& word : m_bufferWords)
        text += word.word;
    return close(text, m_bufferWords.first().start, m_bufferWords.last().end);
}

SottovoxSegmenter::Segment SottovoxSegmenter::close(QString text, float start, float end)
{
    return Segment{std::move(text), start, end, m_lastSegmentPosition++, std::exchange(m_bufferWords, {})};
}
