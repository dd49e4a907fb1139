/*
 * Runs a bidirectional LSTM layer as one custom ggml operation. compute creates the graph node and
 * recurrence is its callback, which steps through whole sequences with the AVX-512 or AVX2 kernel.
 * Threads share no state: each has its own gate and cell buffers and writes its own part of the
 * output.
 */
#include "LstmRecurrence.h"

#include "ConvolutionRows.h"
#include "LstmStep.h"

#include <algorithm>
#include <vector>

namespace mlrt::LstmRecurrence {

namespace {

// Sources: the projected inputs of both directions, then their recurrent weights by rows; userdata is
// the panel width. One task per direction and item: the recurrence over all time steps of that sequence.
void recurrence(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const int64_t hidden = dst->ne[0] / 2;
    const int64_t steps = dst->ne[1];
    const auto run = ConvolutionRows::hasAvx512() ? LstmStep::runAvx512 : LstmStep::runAvx2;
    std::vector<float> gates(size_t(4 * hidden));
    std::vector<float> cell(static_cast<size_t>(hidden));
    // Tasks interleave directions: three sequences make six tasks, task 5 is the backward pass of
    // item 2, and with four threads the first takes tasks 0 and 4.
    for (int64_t task = ith; task < 2 * dst->ne[2]; task += nth) {
        const int direction = int(task % 2);
        const int64_t item = task / 2;
        const ggml_tensor* input = dst->src[direction];
        std::fill(cell.begin(), cell.end(), 0.0f);
        LstmStep step{static_cast<const float*>(dst->src[2 + direction]->data),
                      hidden,
                      int64_t(reinterpret_cast<intptr_t>(userdata)),
                      nullptr,
                      nullptr,
                      gates.data(),
                      cell.data(),
                      nullptr};
        for (int64_t s = 0; s < steps; ++s) {
            // The backward direction reads and writes at the same t, so both halves of an output
            // row describe the same time step.
            const int64_t t = direction == 0 ? s : steps - 1 - s;
            step.projected = reinterpret_cast<const float*>(static_cast<const char*>(input->data) + t * input->nb[1] +
                                                            item * input->nb[2]);
            // Has to come before step.out moves on, as it still points at the last step's output.
            step.previous = s > 0 ? step.out : nullptr;
            step.out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + t * dst->nb[1] + item * dst->nb[2]) +
                       direction * hidden;
            run(step);
        }
    }
}

}

int64_t panelGates(int64_t gates)
{
    // Sixteen accumulators of sixteen lanes, or eight of eight (LstmStepAvx512.cpp, LstmStepAvx2.cpp).
    const int64_t pass = ConvolutionRows::hasAvx512() ? 256 : 64;
    // 384 gates give panels of 64 with AVX2, but stay whole with AVX-512 because 256 does not
    // divide them.
    return gates % pass == 0 ? pass : gates;
}

ggml_tensor* compute(ggml_context* ctx, ggml_tensor* const projected[2], ggml_tensor* const recurrentRows[2], int64_t panel)
{
    const int64_t hidden = recurrentRows[0]->ne[1];
    ggml_tensor* args[] = {projected[0], projected[1], recurrentRows[0], recurrentRows[1]};
    // The panel width travels inside the userdata pointer itself, so nothing has to outlive the
    // graph. It must match how recurrentRows was cut.
    return ggml_custom_4d(ctx, GGML_TYPE_F32, 2 * hidden, projected[0]->ne[1], projected[0]->ne[2], 1, args, 4, recurrence,
                          GGML_N_TASKS_MAX, reinterpret_cast<void*>(intptr_t(panel)));
}

}
