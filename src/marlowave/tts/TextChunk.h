#pragma once

#include <string>
#include <vector>

namespace marlowave {

// One piece of text small enough for one model inference, as the chunker emits it.
struct TextChunk {
    std::vector<std::string> words;
    std::vector<std::string> atoms;
    std::vector<std::string> phonemes;
    float totalFrames = 0.0f;
    int pauseAfterMs = 0;
    std::string text;

    bool operator==(const TextChunk&) const = default;
};

}
