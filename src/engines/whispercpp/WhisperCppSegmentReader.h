#pragma once

#include "engines/whispercpp/WhisperCppResult.h"
#include "engines/whispercpp/WhisperCppSegment.h"
#include "engines/whispercpp/WhisperCppTokenSource.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Turns whisper.cpp segments and tokens into result objects. One reader follows one pass over a
// transcription: a character whose bytes whisper.cpp split over two tokens (or two segments, or two
// batches of new segments) is joined back together instead of being lost. Times are clamped to the audio.
class WhisperCppSegmentReader {
public:
    explicit WhisperCppSegmentReader(double audioDuration);

    // Segments first .. end-1 of the source.
    QList<WhisperCppSegment> readSegments(const WhisperCppTokenSource& source, int first, int end);

    // What is still waiting for the rest of a character once the pass is over: the token's complete
    // characters as a word, or nothing when it held none.
    std::optional<WhisperCppWord> finish();

    // Every segment of the source, the joined text and the language, read in a fresh pass.
    static WhisperCppResult readResult(const WhisperCppTokenSource& source, double audioDuration);

private:
    struct Piece {
        QByteArray bytes;
        int64_t t0 = 0;
        int64_t t1 = 0;
        float p = 0;
    };

    std::optional<QString> readText(const WhisperCppTokenSource& source, int segment);
    QList<WhisperCppWord> readWords(const WhisperCppTokenSource& source, int segment);
    Piece takePending(const Piece& next, QList<WhisperCppWord>& words);
    std::optional<WhisperCppWord> wordFromCompletePart(const Piece& piece) const;
    WhisperCppWord makeWord(const Piece& piece, std::optional<QString> text) const;
    double seconds(int64_t hundredths) const;

    double m_audioDuration;
    QByteArray m_pendingText;
    std::optional<Piece> m_pendingToken;
};
