#pragma once

#include "AsrManager.h"
#include "Result.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// Recognises a long recording piece by piece, as a job does: each piece is one manager call, token
// times are moved by the piece's offset, and tokens are joined into words. A word whose end may lie in
// the next piece is held until that piece, or until finish.
class PiecewiseTranscriber {
public:
    struct Word {
        std::string text;
        double start = 0;
        double end = 0;
    };
    struct Piece {
        std::string text;
        double start = 0;
        double end = 0;
        std::vector<Word> words; // the words completed by this piece
    };

    static constexpr std::int64_t pieceSamples = 480000;

    explicit PiecewiseTranscriber(AsrManager& manager) : m_manager(manager) {}

    // One piece starting at a sample offset; a piece shorter than the manager's minimum is padded with
    // silence, so a recording's short tail is recognised instead of refused.
    Result<Piece> transcribePiece(std::vector<float> samples, std::int64_t offsetSamples);
    // The word still held, when there is one.
    std::optional<Word> finish();

private:
    AsrManager& m_manager;
    std::optional<Word> m_partial;
};

}
