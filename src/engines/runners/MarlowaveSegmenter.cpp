/*
 * Joins recognised tokens into words and words into segments, carrying unfinished work from one
 * piece to the next. mergeTokens builds the words, holds back a last word that may be cut, and
 * passes the rest to closeSegments, which leaves unclosed words in the buffer. The caller advances
 * the offset after each piece, since token times count from the piece's start, and calls flush
 * after the last one.
 */
#include "engines/runners/MarlowaveSegmenter.h"

#include "engines/runners/SegmentStopChars.h"
#include "model/UuidText.h"

#include "marlowave/TokenTiming.h"

#include <utility>

namespace {

constexpr QChar wordMark(0x2581);
constexpr float minimumClosingSeconds = 1.0f;

bool opensWord(const QString& token)
{
    return token.startsWith(wordMark) || token.startsWith(u' ');
}

// A piece that ends on a space or a stop character cannot have cut its last word.
bool completesWord(const QString& token)
{
    // An empty token counts as a space, so it completes the word.
    const QChar last = token.isEmpty() ? QChar(u' ') : token.back();
    return last == u' ' || last == wordMark || SegmentStopChars::contains(last);
}

} // namespace

void MarlowaveSegmenter::reset()
{
    m_chunkTimeOffset = 0;
    m_lastSegmentPosition = 0;
    m_lastSegmentWordPosition = 0;
    m_bufferWords.clear();
    m_partialWord.reset();
}

MarlowaveSegmenter::Word MarlowaveSegmenter::makeWord(const PartialWord& current)
{
    return Word{newUuidText(), current.text, current.start, current.end, 1.0f, ++m_lastSegmentWordPosition};
}

QList<MarlowaveSegmenter::Segment> MarlowaveSegmenter::mergeTokens(const std::vector<marlowave::TokenTiming>& tokens)
{
    // A piece without tokens leaves the carried word waiting for the next one.
    if (tokens.empty())
        return {};
    // A carried word already has its offset added. If a piece ends on "▁Hel", "lo", the word "
    // Hello" is carried: a next token "w" extends it, while "▁you" finishes it and opens another.
    PartialWord current = m_partialWord.value_or(PartialWord{{}, m_chunkTimeOffset, m_chunkTimeOffset});
    QList<Word> words;
    for (const marlowave::TokenTiming& token : tokens) {
        const QString raw = QString::fromStdString(token.token);
        const QString text = QString(raw).replace(wordMark, u' ');
        if (opensWord(raw) && !current.text.isEmpty()) {
            words.append(makeWord(current));
            current.text = text;
            current.start = float(token.startTime) + m_chunkTimeOffset;
        } else {
            current.text += text;
        }
        current.end = float(token.endTime) + m_chunkTimeOffset;
    }
    m_partialWord.reset();
    if (!completesWord(QString::fromStdString(tokens.back().token)))
        m_partialWord = current;
    else if (!current.text.isEmpty())
        words.append(makeWord(current));
    return closeSegments(std::move(words));
}

QList<MarlowaveSegmenter::Segment> MarlowaveSegmenter::closeSegments(QList<Word> words)
{
    // Empties the buffer first, because the call below fills it with the words still unclosed.
    const QList<Word> pending = std::exchange(m_bufferWords, {}) + words;
    const auto closesAfter = [](const QString&, float start, const Word& word) {
        // Strictly longer: from 12.0 s, a stop at 13.0 s does not close, one at 13.2 s does.
        return SegmentStopChars::endsTrimmedText(word.word) && word.end - start > minimumClosingSeconds;
    };
    return SottovoxSegmenter::closeSegments(pending, m_bufferWords, m_lastSegmentPosition, closesAfter);
}

std::optional<MarlowaveSegmenter::Segment> MarlowaveSegmenter::flush()
{
    if (m_partialWord && !m_partialWord->text.isEmpty())
        m_bufferWords.append(makeWord(*m_partialWord));
    m_partialWord.reset();
    if (m_bufferWords.isEmpty())
        return std::nullopt;
    QString text;
    for (const Word& word : std::as_const(m_bufferWords))
        text += word.word;
    // Both times are read before the return statement moves the words out of the buffer.
    const float start = m_bufferWords.first().start;
    const float end = m_bufferWords.last().end;
    return Segment{text.trimmed(), start, end, m_lastSegmentPosition++, std::exchange(m_bufferWords, {})};
}
