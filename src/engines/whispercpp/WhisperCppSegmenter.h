#pragma once

#include "engines/whispercpp/WhisperCppAsyncSegment.h"
#include "engines/whispercpp/WhisperCppClosedSegment.h"
#include "engines/whispercpp/WhisperCppPendingWord.h"

#include <QList>

#include <optional>

// Builds transcript segments from the words whisper.cpp delivers, batch by batch: punctuation-only tokens
// join the word before them, and a segment closes at a sentence or clause mark or at 500 characters.
// Words after the last closing mark wait for the next batch.
class WhisperCppSegmenter {
public:
    static constexpr int maxSegmentCharacters = 500;

    // Numbering restarts: segments from 0, words from 1.
    void reset();
    QList<WhisperCppClosedSegment> append(const QList<WhisperCppAsyncSegment>& batch);
    // The words still waiting once the engine has finished, as one last segment.
    std::optional<WhisperCppClosedSegment> flush();

    qint64 lastSegmentPosition() const { return m_lastSegmentPosition; }
    qint64 lastSegmentWordPosition() const { return m_lastSegmentWordPosition; }
    const QList<WhisperCppPendingWord>& bufferWords() const { return m_bufferWords; }

    static QList<WhisperCppPendingWord> mergePunctuationWords(const QList<WhisperCppPendingWord>& words);

private:
    WhisperCppPendingWord makeWord(const WhisperCppAsyncWord& word);
    WhisperCppClosedSegment close(QString text, float start, float end, float duration);

    qint64 m_lastSegmentPosition = 0;
    qint64 m_lastSegmentWordPosition = 0;
    QList<WhisperCppPendingWord> m_bufferWords;
};
