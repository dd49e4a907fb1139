#pragma once

#include <ggml.h>

namespace mlrt {

// The sequential half of a bidirectional LSTM layer as a ggml operation: every step's gates from the
// projected inputs and the previous output, PyTorch's gate order (input, forget, cell, output), zero
// initial state. Each direction of each sequence runs on a thread of its own: splitting one between
// threads would make them meet after every step, which a loaded machine turns into waiting for
// descheduled partners.
namespace LstmRecurrence {

// From the projected inputs [4 hidden, time, batch] of the forward and backward directions and their
// recurrent weights by rows, [4 hidden, hidden] (contiguous; row k holds what the last output's unit k
// adds to every gate), cut into panels of `panel` gates unless it is 0 (LstmStep::panel): [2 hidden,
// time, batch], the forward direction first.
ggml_tensor* compute(ggml_context* ctx, ggml_tensor* const projected[2], ggml_tensor* const recurrentRows[2], int64_t panel = 0);

// The panel width this processor's kernel reads fastest for `gates` gates (4 hidden): the gates one
// pass keeps in registers where they divide the gates, otherwise all of them.
int64_t panelGates(int64_t gates);

}

}
