#pragma once

#include "engines/runners/PocketSphinxModelFiles.h"
#include "engines/runners/PocketSphinxUtterance.h"
#include "model/Result.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

// Recognises a 16 kHz mono WAV file with one locale's models, reading it a block at a time and handing
// over utterances as they end and, after each block, the fraction of the audio decoded so far. Runs on the
// caller's thread; `stop` is checked between blocks.
class PocketSphinxFileTranscriber {
public:
    using Utterances = std::function<void(std::vector<PocketSphinxUtterance>)>;
    using Progress = std::function<void(double)>;

    static constexpr qint64 blockFrames = 16000;
    // How much opening audio sets the recogniser's cepstral mean before decoding starts.
    static constexpr qint64 warmUpFrames = 10 * 16000;

    static Status run(const PocketSphinxModelFiles& files, const QString& wavPath, const std::atomic<bool>& stop,
                      const Utterances& utterances, const Progress& progress);
};
