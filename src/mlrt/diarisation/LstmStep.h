#pragma once

#include <cstdint>

namespace mlrt {

// One time step of one direction of an LSTM layer: the gates from this step's input projection and the
// last step's output, then the new cell state and output. PyTorch's gate order (input, forget, cell,
// output).
struct LstmStep {
    // The recurrent weights transposed, [hidden][4 hidden]: row k holds what the last output's unit k adds
    // to every gate, so the product streams through whole rows with no sums across lanes. Cut into panels
    // of `panel` gates ([4 hidden / panel][hidden][panel]) when panel is not 0 or 4 hidden: the gates one
    // pass of the kernel keeps in registers then come from one contiguous run.
    const float* weights = nullptr;
    int64_t hidden = 0;
    int64_t panel = 0;
    const float* projected = nullptr;  // [4 hidden], biases included
    const float* previous = nullptr;   // [hidden], null at the first step (a zero state)
    float* gates = nullptr;            // [4 hidden] of scratch
    float* cell = nullptr;             // [hidden], updated in place
    float* out = nullptr;              // [hidden]

    // With 8-lane vectors, and with 16-lane ones where the processor has them.
    static void runAvx2(const LstmStep& step);
    static void runAvx512(const LstmStep& step);
};

}
