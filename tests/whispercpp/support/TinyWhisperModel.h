#pragma once

#include "model/Result.h"

#include <QString>

#include <cstdint>

// Writes a small Whisper model in whisper.cpp's own file format, so tests run real whisper.cpp without
// downloading weights. Its weights are random except for a lookup written into the first decoder layer,
// which makes the decoder say one fixed phrase whatever the audio:
//   [0.20] The quick brown fox, jumps. [2.00][2.02]你。 café! [3.00]
// in two segments, with the two accented and Chinese characters split over several byte tokens, as real
// multilingual models do. Language detection answers "en". Everything else (timing of words, mel
// filters, the encoder) is real whisper.cpp work on random weights.
class TinyWhisperModel {
public:
    struct Options {
        int state = 64;
        int heads = 2;
        int audioLayers = 2;
        int textLayers = 3; // two text layers would be taken for a distilled model without timestamps
        uint32_t seed = 1;
    };

    // The phrase's words as whisper.cpp's tokens give them once split characters are joined back together.
    static QStringList phraseWords();

    static Status write(const QString& path, const Options& options);
    static Status write(const QString& path) { return write(path, Options{}); }
};
