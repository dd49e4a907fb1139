#pragma once

#include "model/Result.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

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
        int mels = 80;
        int vocabulary = 51865; // 51866 for the large-v3 shapes, whose special tokens sit one id later
        uint32_t seed = 1;
        // Cross-attention heads (decoder layer, head) that look sharply at frames which move along with the
        // phrase, so word times from the model's alignment heads are known. The encoder then only passes a
        // code of each frame's place through (the audio no longer matters), and every other head of the
        // decoder layers after the first looks at frames a little later, so averaging the wrong heads moves
        // the word times. Empty: a plain random model.
        std::vector<std::pair<int, int>> alignmentHeads;
    };

    // The phrase's words as whisper.cpp's tokens give them once split characters are joined back together.
    static QStringList phraseWords();
    // With sharp alignment heads: the frames (20 ms each) those heads look at while the decoder reads the
    // phrase, one for each token whose next token is text too, in the phrase's order.
    static std::vector<double> alignmentFrames();

    static Status write(const QString& path, const Options& options);
    static Status write(const QString& path) { return write(path, Options{}); }
};
