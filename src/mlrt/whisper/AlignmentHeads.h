#pragma once

#include "WhisperHyperParameters.h"

#include <optional>
#include <string>
#include <vector>

namespace mlrt {

// The cross-attention heads whose weights follow the speech, per published Whisper model, as whisper.cpp's
// presets list them. A model is recognised the way whisper.cpp tells its sizes apart: by its widths, layer
// counts, vocabulary and mel bands. large-v1 and large-v2 share every size, so only the file's name tells
// them apart.
struct AlignmentHeads {
    std::string model;          // "base.en", "large-v3-turbo", ...
    std::vector<int64_t> heads; // layer, head, layer, head, ...

    static std::optional<AlignmentHeads> recognise(const WhisperHyperParameters& parameters, const std::string& fileName);
    // What a conversion records: the preset it found, or that the decoder keeps averaging every head of the
    // upper half of its layers.
    static std::string note(const std::optional<AlignmentHeads>& found);
};

}
