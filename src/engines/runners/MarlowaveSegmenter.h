#pragma once

#include "engines/runners/SottovoxSegmenter.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace marlowave {
struct TokenTiming;
}

// Turns the timed tokens of each 30 s piece into words and the words into transcript segments. A token
// that begins with "▁" or a space opens a word; a word the piece may have cut off is carried into the next
// piece. A segment closes at a word ending in a stop character once it lasts more than a second; words
// after the last closing wait for the next piece or the flush.
class MarlowaveSegmenter {
public:
    using Word = SottovoxSegmenter::Word;
    using Segment = SottovoxSegmenter::Segment;
    struct PartialWord {
        QString text;
        float start = 0;
        float end = 0;
    };

    // A new run: numbering restarts (segments from 0, words from 1), nothing buffered or carried, offset 0.
    void reset();
    // Seconds from the start of the audio to the piece whose tokens come next.
    float chunkTimeOffset() const { return m_chunkTimeOffset; }
    void advance(float pieceSeconds) { m_chunkTimeOffset += pieceSeconds; }

    // One piece's tokens, times in seconds within the piece; returns the segments they closed.
    QList<Segment> mergeTokens(const std::vector<marlowave::TokenTiming>& tokens);
    // The carried word becomes a word, then every waiting word goes into one last segment.
    std::optional<Segment> flush();

    const QList<Word>& bufferWords() const { return m_bufferWords; }
    const std::optional<PartialWord>& partialWord() const { return m_partialWord; }

private:
    Word makeWord(const PartialWord& current);
    QList<Segment> closeSegments(QList<Word> words);

    float m_chunkTimeOffset = 0;
    qint64 m_lastSegmentPosition = 0;
    qint64 m_lastSegmentWordPosition = 0;
    QList<Word> m_bufferWords;
    std::optional<PartialWord> m_partialWord;
};
