#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sottovox {
struct TranscriptionSegment;
}

// Turns the word timings the engine reports, window by window, into transcript segments: a segment closes
// at a word ending in a sentence or clause mark, or once its text reaches 501 characters. Words after the
// last closing wait for the next report; a segment reported without words adds nothing.
class SottovoxSegmenter {
public:
    static constexpr int maxSegmentCharacters = 501;

    struct Word {
        QString id;
        QString word;
        float start = 0;
        float end = 0;
        float probability = 0;
        qint64 position = 0;
    };
    struct Segment {
        QString text;
        float start = 0;
        float end = 0;
        qint64 position = 0;
        QList<Word> words;
        float duration() const { return end - start; }
    };

    // Numbering restarts: segments from 0, words from 1.
    void reset();
    QList<Segment> append(const std::vector<sottovox::TranscriptionSegment>& reported);
    // The waiting words as one last segment, untrimmed, whatever their last character.
    std::optional<Segment> flush();

    const QList<Word>& bufferWords() const { return m_bufferWords; }

    // Whether a segment closes after word: text is the segment's text so far, start its first word's start.
    using ClosesAfter = std::function<bool(const QString& text, float start, const Word& word)>;
    // Moves the pending words into buffer one by one; whenever closesAfter holds, the buffered words become
    // the next segment (text trimmed, numbered from position). The words after the last closing stay buffered.
    static QList<Segment> closeSegments(const QList<Word>& pending, QList<Word>& buffer, qint64& position,
                                        const ClosesAfter& closesAfter);

private:
    Segment close(QString text, float start, float end);

    qint64 m_lastSegmentPosition = 0;
    qint64 m_lastSegmentWordPosition = 0;
    QList<Word> m_bufferWords;
};
