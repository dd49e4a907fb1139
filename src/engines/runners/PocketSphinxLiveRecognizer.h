#pragma once

#include "capture/LiveRecognizer.h"
#include "engines/runners/PocketSphinxDecoder.h"

#include <memory>
#include <vector>

// Live text from the on-device recogniser: the words of each utterance that ended are committed, and the
// search's guess at the utterance under way is tentative.
class PocketSphinxLiveRecognizer : public LiveRecognizer {
public:
    // The opening audio that sets the cepstral mean before anything is decoded: this much from the first
    // sound on, since the mean of a quiet room before people talk makes their first sentences misheard.
    static constexpr double warmUpSeconds = 2;
    // A 10 ms stretch this loud (rms of full scale) is sound rather than a quiet room's hiss.
    static constexpr double soundLevel = 0.003;
    // Of the quiet before the first sound, this much is decoded with it; the rest only counts its time.
    static constexpr double leadSeconds = 0.5;
    // Speech without a pause this long (overlapping voices, a noisy room) is committed and searched afresh:
    // the guess at an utterance costs time in its length, and live text must keep up.
    static constexpr double maxUtteranceSeconds = 20;

    static Result<std::unique_ptr<LiveRecognizer>> create(const PocketSphinxModelFiles& files);

    Result<LiveUpdate> accept(std::span<const float> samples) override;
    Result<LiveUpdate> finish() override;
    double pieceSeconds() const override { return 0.5; }
    void skip(double seconds) override;

private:
    static constexpr std::size_t frameSamples = sampleRate / 100;

    explicit PocketSphinxLiveRecognizer(std::unique_ptr<PocketSphinxDecoder> decoder);
    Status warmUp(std::size_t firstSound, LiveUpdate& update);
    static std::size_t firstSound(std::span<const int16_t> samples);
    Status feed(std::span<const int16_t> samples, LiveUpdate& update);
    void addClosed(const std::vector<PocketSphinxUtterance>& closed, LiveUpdate& update) const;

    std::unique_ptr<PocketSphinxDecoder> m_decoder;
    // Audio held back until the warm-up has enough.
    std::vector<int16_t> m_opening;
    bool m_started = false;
    bool m_warmedUp = false;
    // Seconds of audio given so far (skips included), and where the decoder's present stream began.
    double m_seconds = 0;
    double m_streamStart = 0;
    // Since when the words guessed have gone uncommitted.
    double m_utteranceStart = 0;
};
