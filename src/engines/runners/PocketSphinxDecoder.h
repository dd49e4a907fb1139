#pragma once

#include "engines/runners/PocketSphinxModelFiles.h"
#include "engines/runners/PocketSphinxUtterance.h"
#include "model/Result.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct ps_decoder_s;
struct ps_seg_s;

// One recogniser over 16 kHz 16-bit mono samples fed in blocks. Its voice-activity detection splits the
// stream into utterances, and each utterance's words are split into phrases at its pauses; times are
// counted over the whole stream, silence included, so a phrase's times are those of the audio it came from.
class PocketSphinxDecoder {
public:
    static constexpr std::size_t pieceSamples = 2048;

    static Result<std::unique_ptr<PocketSphinxDecoder>> create(const PocketSphinxModelFiles& files);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    // Sets the cepstral mean from the opening audio, so it suits this recording before the first utterance
    // is searched; without it the first sentence of a file is mostly lost.
    void warmUp(std::span<const int16_t> samples);
    // Starts the stream; its times begin at 0.
    Status begin();
    // Decodes samples, appending the phrases of each utterance that ended in them; samples short of a whole
    // piece wait for the next ones.
    Status feed(std::span<const int16_t> samples, std::vector<PocketSphinxUtterance>& closed);
    // Ends the stream, appending the phrases of its last utterance (what waits short of a piece included).
    Status finish(std::vector<PocketSphinxUtterance>& closed);
    // The words heard so far in the utterance under way, as the search now guesses them; they may change
    // until the utterance ends.
    QStringList partialWords() const;

private:
    PocketSphinxDecoder(ps_decoder_s* decoder, double frameRate);
    Status feedPiece(std::span<const int16_t> samples, std::vector<PocketSphinxUtterance>& closed);
    Status endUtterance(std::vector<PocketSphinxUtterance>& closed);
    PocketSphinxWord wordOf(ps_seg_s* segment, const char* word) const;

    ps_decoder_s* m_decoder;
    double m_frameRate;
    bool m_inUtterance = false;
    std::vector<int16_t> m_piece;
};
