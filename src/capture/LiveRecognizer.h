#pragma once

#include "capture/LiveWord.h"
#include "model/Result.h"

#include <QString>

#include <span>

// A speech recogniser fed 16 kHz mono audio as it is recorded. Times count over all the audio it was
// given, from 0; a skip moves them on (the skipped audio counts, unheard).
class LiveRecognizer {
public:
    static constexpr int sampleRate = 16000;

    virtual ~LiveRecognizer() = default;
    // Takes the samples that follow the last ones.
    virtual Result<LiveUpdate> accept(std::span<const float> samples) = 0;
    // The recording ended: what it holds is committed.
    virtual Result<LiveUpdate> finish() = 0;
    // The reader skips ahead from here because it is behind: what it holds is committed, as cheaply as it can.
    virtual Result<LiveUpdate> breakOff() { return finish(); }
    // How much audio to hand accept() at a time so that a backlog shows its words as they are heard;
    // 0 takes any amount at once.
    virtual double pieceSeconds() const { return 0; }
    // The next samples come this many seconds after the last ones.
    virtual void skip(double seconds) = 0;
};
