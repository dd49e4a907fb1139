#pragma once

#include "mlrt/GgufFile.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// The sizes of a Whisper model, as whisper.cpp's files give them, plus the decoder's cache length.
struct WhisperHyperParameters {
    int64_t vocabularySize = 0;
    int64_t audioContext = 1500; // encoder frames of a 30 s window
    int64_t audioState = 0;
    int64_t audioHeads = 0;
    int64_t audioLayers = 0;
    int64_t textContext = 448;
    int64_t textState = 0;
    int64_t textHeads = 0;
    int64_t textLayers = 0;
    int64_t melCount = 80;
    int64_t fftBins = 201;
    int64_t cacheLength = 224;  // token positions in the decoder's external key-value cache
    int64_t languageCount = 0;  // languages the prefill table holds, from the first language token on
    int64_t firstLanguageToken = 0;
    // The decoder's alignment heads as layer, head pairs; empty for a model no preset was found for.
    std::vector<int64_t> alignmentHeads;

    static constexpr int64_t windowSamples = 480000;
    static constexpr int64_t melFrames = 3000;
    static constexpr int64_t prefillLength = 3;

    // The heads of a decoder layer whose cross-attention weights feed the alignment output: the model's
    // alignment heads, or without them every head of the upper half of the layers. A layer without any
    // never exposes its weights, so it attends fused.
    std::vector<int64_t> alignedHeads(int64_t layer) const;
    int64_t alignedHeadCount() const;
    bool crossAttentionFused(int64_t layer) const { return alignedHeads(layer).empty(); }

    static constexpr const char* alignmentHeadsKey = "whisper.alignment_heads";
    // The integer keys written for a model, in the order they are written (the alignment heads apart).
    std::vector<std::pair<std::string, int64_t>> keys() const;
    // Reads the keys and checks every size is in range and fits the others.
    static Result<WhisperHyperParameters> read(const GgufFile& file);
};

}
