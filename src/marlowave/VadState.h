#pragma once

#include <vector>

namespace marlowave {

// The detector's recurrent state between two chunks: the LSTM's vectors and the previous chunk's last samples.
struct VadState {
    static constexpr int stateSize = 128;
    static constexpr int contextSize = 64;

    std::vector<float> hiddenState = std::vector<float>(stateSize, 0.0f);
    std::vector<float> cellState = std::vector<float>(stateSize, 0.0f);
    std::vector<float> context = std::vector<float>(contextSize, 0.0f);

    static VadState initial() { return VadState{}; }
};

}
