/*
 * Adds a convolution to a ggml graph as two custom nodes: pack rearranges the kernel and bias into
 * panels, and convolve runs the vector kernels on the result. apply sets the shapes and puts the
 * dilation and a residual flag in the user pointer. At compute time convolve works out the
 * remaining geometry from the tensors' shapes, so the three functions must agree on the packed
 * layout and on the order of the sources.
 */
#include "KokoroDirectConvolution.h"

#include "KokoroConvolutionTask.h"

#include "mlrt/diarisation/ConvolutionRows.h"

#include <algorithm>
#include <cstdint>

namespace mlrt::KokoroDirectConvolution {

namespace {

constexpr int64_t panel = KokoroConvolutionTask::panel;
// The user pointer of the convolution carries its dilation and whether a residual follows the input
// and the packed kernel.
constexpr intptr_t residualFlag = intptr_t(1) << 30;

const float* floats(const ggml_tensor* t)
{
    return static_cast<const float*>(t->data);
}

// dst [packed size] from kernel [width, in, out] and the optional bias [out]. Threads take panels and
// read each of its 16 kernels front to back, writing one run per tap.
void pack(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* kernel = dst->src[0];
    const ggml_tensor* bias = dst->src[1];
    const int64_t width = kernel->ne[0];
    const int64_t in = kernel->ne[1];
    const int64_t out = kernel->ne[2];
    const int64_t panels = (out + panel - 1) / panel;
    auto* packed = static_cast<float*>(dst->data);
    for (int64_t p = ith; p < panels; p += nth) {
        float* to = packed + p * width * in * panel;
        for (int64_t o = 0; o < panel; ++o) {
            const int64_t channel = p * panel + o;
            for (int64_t i = 0; i < in; ++i) {
                // With 20 output channels the second panel holds channels 16 to 19, and its other
                // 12 lanes get zeros.
                const auto* taps = channel < out ? reinterpret_cast<const float*>(static_cast<const char*>(kernel->data)
                                                                                  + channel * kernel->nb[2] + i * kernel->nb[1])
                                                 : nullptr;
                // Tap k of input channel i starts at float (k * in + i) * 16 of the panel: with in
                // = 4, k = 1 and i = 2 that is 96.
                for (int64_t k = 0; k < width; ++k)
                    to[(k * in + i) * panel + o] = taps ? taps[k] : 0.0f;
            }
        }
    }
    // One thread writes the biases, which follow the last panel; the panels are dealt out by
    // number, so no two threads write the same floats.
    if (ith != 0)
        return;
    float* biases = packed + panels * width * in * panel;
    for (int64_t o = 0; o < panels * panel; ++o)
        biases[o] = bias && o < out ? floats(bias)[o] : 0.0f;
}

void convolve(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto flags = reinterpret_cast<intptr_t>(userdata);
    const ggml_tensor* padded = dst->src[0];
    const ggml_tensor* residual = (flags & residualFlag) ? dst->src[2] : nullptr;
    KokoroConvolutionTask task;
    task.input = floats(padded);
    task.inputStride = int64_t(padded->nb[1] / sizeof(float));
    task.in = padded->ne[0];
    task.outChannels = dst->ne[0];
    // Undoes packedSize, as the packed tensor is one flat run: width 3, 2 inputs and 20 outputs
    // pack into 32 * 7 = 224 floats, and (224 / 32 - 1) / 2 gives 3 again. outChannels and in must
    // be set before this.
    task.width = (ggml_nelements(dst->src[1]) / (task.panels() * panel) - 1) / task.in;
    task.packed = floats(dst->src[1]);
    task.bias = task.packed + task.panels() * task.width * task.in * panel;
    task.dilation = flags & (residualFlag - 1);
    task.residual = residual ? floats(residual) : nullptr;
    task.residualStride = residual ? int64_t(residual->nb[1] / sizeof(float)) : 0;
    task.out = static_cast<float*>(dst->data);
    task.length = dst->ne[1];
    if (ConvolutionRows::hasAvx512())
        KokoroConvolutionTask::runAvx512(task, ith, nth);
    else
        KokoroConvolutionTask::runAvx2(task, ith, nth);
}

}

ggml_tensor* apply(ggml_context* ctx, ggml_tensor* padded, ggml_tensor* kernel, ggml_tensor* bias, ggml_tensor* residual,
                   int dilation)
{
    const int64_t width = kernel->ne[0];
    const int64_t out = kernel->ne[2];
    // The kernels step through whole frames of channels.
    if (padded->nb[0] != sizeof(float))
        padded = ggml_cont(ctx, padded);
    ggml_tensor* kernelArgs[] = {kernel, bias};
    ggml_tensor* packed = ggml_custom_4d(ctx, GGML_TYPE_F32, KokoroConvolutionTask::packedSize(width, kernel->ne[1], out), 1, 1, 1,
                                         kernelArgs, bias ? 2 : 1, pack, GGML_N_TASKS_MAX, nullptr);
    ggml_tensor* args[] = {padded, packed, residual};
    const intptr_t flags = dilation | (residual ? residualFlag : 0);
    // For example, 110 padded frames with width 5 and dilation 3 leave 110 - 12 = 98 output
    // frames.
    const int64_t length = padded->ne[1] - int64_t(dilation) * (width - 1);
    return ggml_custom_4d(ctx, GGML_TYPE_F32, out, length, 1, 1, args, residual ? 3 : 2, convolve, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(flags));
}

}
