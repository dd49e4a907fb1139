#pragma once

#include <cstdint>
#include <string>

// A Silero VAD v6 model in whisper.cpp's ggml layout with a true STFT basis and seeded random weights,
// for tests that run it through our family and through whisper.cpp's own VAD.
struct SileroVadTestFile {
    uint32_t seed = 1;
    int32_t version[3] = {6, 2, 0};
    // The final layer's bias: a large one holds the speech probability near 1 whatever the weights say.
    float finalBias = 0.0f;

    bool write(const std::string& path) const;
};
