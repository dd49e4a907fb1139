#pragma once

#include "mlrt/parakeet/ParakeetHyperParameters.h"

#include <ggml.h>

#include <cstdint>
#include <string>
#include <vector>

// A tiny Parakeet TDT model in the published ggml layout, with seeded random weights, for tests that
// run it through our families and through whisper.cpp's own Parakeet code.
struct ParakeetTestFile {
    mlrt::ParakeetHyperParameters parameters = tinyParameters();
    // The type of the large matrices, as the published f32 and f16 files have them; every other
    // tensor is f32, as whisper.cpp's loader expects.
    ggml_type weightType = GGML_TYPE_F32;
    uint32_t seed = 1;
    int32_t windowLength = 400;
    std::vector<uint32_t> durations{0, 1, 2, 3, 4};

    // 2 conformer layers of width 32 over 16 mels, a 16-unit prediction network, 16 tokens.
    static mlrt::ParakeetHyperParameters tinyParameters();
    // The pieces: "<unk>", "<s>", "</s>", then letters, some opening a word with U+2581.
    std::vector<std::string> vocabulary() const;

    bool write(const std::string& path) const;
};
