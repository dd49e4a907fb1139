/*
 * Reads whisper.cpp's segments into results, holding back the bytes of a character that is split
 * across reads. Segment text and tokens are read separately, so each has its own held state:
 * m_pendingText for text and m_pendingToken for words. Segments must be read in order with one
 * reader, and finish() ends the pass by releasing what is held. readResult() does all of this with
 * a new reader.
 */
#include "engines/whispercpp/WhisperCppSegmentReader.h"

#include "engines/whispercpp/WhisperCppSpecialTokens.h"
#include "engines/whispercpp/WhisperCppUtf8.h"

#include <algorithm>

namespace {

// Whether the bytes are well-formed apart from a character still waiting for its last bytes.
bool isWellFormedHead(const QByteArray& bytes)
{
    return WhisperCppUtf8::isValid(QByteArrayView(bytes).chopped(WhisperCppUtf8::incompleteTailLength(bytes)));
}

bool isSkipped(const QByteArray& tokenText)
{
    // Skipping happens before takePending(), so a marker between two halves of a character does
    // not break the join.
    return tokenText.isEmpty() || WhisperCppSpecialTokens::isMarkerToken(QString::fromUtf8(tokenText));
}

}

// A negative duration becomes 0, because std::clamp in seconds() needs an upper bound not below
// its lower bound of 0.
WhisperCppSegmentReader::WhisperCppSegmentReader(double audioDuration)
    : m_audioDuration(std::max(0.0, audioDuration))
{
}

QList<WhisperCppSegment> WhisperCppSegmentReader::readSegments(const WhisperCppTokenSource& source, int first,
                                                                 int end)
{
    QList<WhisperCppSegment> segments;
    for (int i = std::max(0, first); i < end; ++i) {
        WhisperCppSegment segment;
        segment.text = readText(source, i);
        segment.start = seconds(source.segmentT0(i));
        segment.end = seconds(source.segmentT1(i));
        segment.words = readWords(source, i);
        segments.append(segment);
    }
    return segments;
}

std::optional<WhisperCppWord> WhisperCppSegmentReader::finish()
{
    // Held text bytes are an unfinished character with nothing to show, so they are dropped.
    m_pendingText.clear();
    if (!m_pendingToken)
        return std::nullopt;
    const Piece pending = *std::exchange(m_pendingToken, std::nullopt);
    return wordFromCompletePart(pending);
}

WhisperCppResult WhisperCppSegmentReader::readResult(const WhisperCppTokenSource& source, double audioDuration)
{
    WhisperCppSegmentReader reader(audioDuration);
    WhisperCppResult result;
    result.segments = reader.readSegments(source, 0, source.segmentCount());
    if (auto leftover = reader.finish(); leftover && !result.segments.isEmpty())
        result.segments.last().words.append(*leftover);

    QString joined;
    for (const WhisperCppSegment& segment : result.segments)
        joined += segment.text.value_or(QString());
    result.text = WhisperCppSpecialTokens::cleanSpecialTokensFromText(joined);
    result.language = source.language();
    return result;
}

std::optional<QString> WhisperCppSegmentReader::readText(const WhisperCppTokenSource& source, int segment)
{
    const QByteArray raw = source.segmentText(segment);
    // Null text differs from empty text: the segment gets no text, and the held bytes wait for the
    // next segment.
    if (raw.isNull())
        return std::nullopt;
    // With E2 82 held, a segment starting with AC completes the euro sign, while one starting with
    // "A" is read on its own.
    QByteArray bytes = m_pendingText + raw;
    if (!m_pendingText.isEmpty() && !isWellFormedHead(bytes))
        bytes = raw; // the held bytes were never completed: they were no character
    const qsizetype tail = WhisperCppUtf8::incompleteTailLength(bytes);
    m_pendingText = bytes.right(tail);
    bytes.chop(tail);
    return WhisperCppSpecialTokens::cleanSpecialTokensFromText(WhisperCppUtf8::decode(bytes));
}

QList<WhisperCppWord> WhisperCppSegmentReader::readWords(const WhisperCppTokenSource& source, int segment)
{
    QList<WhisperCppWord> words;
    for (int token = 0; token < source.tokenCount(segment); ++token) {
        const QByteArray text = source.tokenText(segment, token);
        if (isSkipped(text))
            continue;
        const WhisperCppTokenSource::TokenData data = source.tokenData(segment, token);
        Piece current = takePending(Piece{text, data.t0, data.t1, data.p}, words);
        // A token held at the end of a segment yields its word in a later segment or in finish().
        if (WhisperCppUtf8::incompleteTailLength(current.bytes) > 0) {
            m_pendingToken = current;
            continue;
        }
        words.append(makeWord(current, WhisperCppUtf8::decode(current.bytes)));
    }
    return words;
}

// Joins a held token to the next one when the next one completes its character; otherwise the held
// token gives up what it has and the next one stands alone.
WhisperCppSegmentReader::Piece WhisperCppSegmentReader::takePending(const Piece& next, QList<WhisperCppWord>& words)
{
    if (!m_pendingToken)
        return next;
    const Piece pending = *std::exchange(m_pendingToken, std::nullopt);
    // The joined word runs from the first token's start to the second's end and takes the lower
    // probability: 0.9 and 0.6 give 0.6.
    Piece joined{pending.bytes + next.bytes, pending.t0, next.t1, std::min(pending.p, next.p)};
    // The join may still be incomplete; readWords() then holds it again, so a character spread
    // over three tokens is also put together.
    if (isWellFormedHead(joined.bytes))
        return joined;
    if (auto word = wordFromCompletePart(pending))
        words.append(*word);
    return next;
}

std::optional<WhisperCppWord> WhisperCppSegmentReader::wordFromCompletePart(const Piece& piece) const
{
    const QByteArray complete = piece.bytes.chopped(WhisperCppUtf8::incompleteTailLength(piece.bytes));
    if (complete.isEmpty())
        return std::nullopt;
    return makeWord(piece, WhisperCppUtf8::decode(complete));
}

WhisperCppWord WhisperCppSegmentReader::makeWord(const Piece& piece, std::optional<QString> text) const
{
    return WhisperCppWord{std::move(text), seconds(piece.t0), seconds(piece.t1), double(piece.p)};
}

double WhisperCppSegmentReader::seconds(int64_t hundredths) const
{
    // Token and segment times come in hundredths of a second: 1234 becomes 12.34, or 12.0 when the
    // audio lasts 12 seconds.
    return std::clamp(double(hundredths) / 100.0, 0.0, m_audioDuration);
}
