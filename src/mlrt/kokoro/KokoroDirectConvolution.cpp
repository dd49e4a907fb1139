#include "KokoroDirectConvolution.h"

#include "KokoroConvolutionTask.h"

#include "mlrt/diarisation/ConvolutionRows.h"

#include <algorithm>
#include <cstdint>

namespace mlrt::KokoroDirectConvolution {

namespace {

constexpr int64_t panel = KokoroConvolutionTask::panel;
// The user pointer carries the dilation and which of bias and residual follow the input and kernel.
constexpr intptr_t biasFlag = intptr_t(1) << 30;
constexpr intptr_t residualFlag = intptr_t(1) << 31;

const float* floats(const ggml_tensor* t)
{
    return static_cast<const float*>(t->data);
}

// dst [panel, width * in, out / panel] from kernel [width, in, out]: threads take panels.
void pack(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* kernel = dst->src[0];
    const int64_t width = kernel->ne[0];
    const int64_t in = kernel->ne[1];
    const int64_t panels = kernel->ne[2] / panel;
    auto* out = static_cast<float*>(dst->data);
    for (int64_t p = ith; p < panels; p += nth)
        for (int64_t o = 0; o < panel; ++o) {
            const auto* source = reinterpret_cast<const char*>(kernel->data) + (p * panel + o) * kernel->nb[2];
            for (int64_t i = 0; i < in; ++i) {
                const auto* taps = reinterpret_cast<const float*>(source + i * kernel->nb[1]);
                for (int64_t k = 0; k < width; ++k)
                    out[((p * width + k) * in + i) * panel + o] = taps[k];
            }
        }
}

void convolve(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto flags = reinterpret_cast<intptr_t>(userdata);
    const ggml_tensor* padded = dst->src[0];
    const ggml_tensor* kernel = dst->src[1];
    int next = 2;
    const ggml_tensor* bias = (flags & biasFlag) ? dst->src[next++] : nullptr;
    const ggml_tensor* residual = (flags & residualFlag) ? dst->src[next] : nullptr;
    KokoroConvolutionTask task;
    task.input = floats(padded);
    task.inputStride = int64_t(padded->nb[1] / sizeof(float));
    task.in = padded->ne[0];
    task.packed = floats(kernel);
    task.width = kernel->ne[1] / task.in;
    task.dilation = flags & (biasFlag - 1);
    task.bias = bias ? floats(bias) : nullptr;
    task.residual = residual ? floats(residual) : nullptr;
    task.residualStride = residual ? int64_t(residual->nb[1] / sizeof(float)) : 0;
    task.out = static_cast<float*>(dst->data);
    task.outChannels = dst->ne[0];
    task.length = dst->ne[1];
    if (ConvolutionRows::hasAvx512())
        KokoroConvolutionTask::runAvx512(task, ith, nth);
    else
        KokoroConvolutionTask::runAvx2(task, ith, nth);
}

}

bool fits(const ggml_tensor* kernel)
{
    return kernel->type == GGML_TYPE_F32 && kernel->ne[2] % panel == 0 && kernel->nb[0] == sizeof(float);
}

ggml_tensor* apply(ggml_context* ctx, ggml_tensor* padded, ggml_tensor* kernel, ggml_tensor* bias, ggml_tensor* residual,
                   int dilation)
{
    const int64_t width = kernel->ne[0];
    const int64_t out = kernel->ne[2];
    // The kernels step through whole frames of channels.
    if (padded->nb[0] != sizeof(float))
        padded = ggml_cont(ctx, padded);
    ggml_tensor* kernelArgs[] = {kernel};
    ggml_tensor* packed = ggml_custom_4d(ctx, GGML_TYPE_F32, panel, width * kernel->ne[1], out / panel, 1, kernelArgs, 1, pack,
                                         GGML_N_TASKS_MAX, nullptr);
    ggml_tensor* args[4] = {padded, packed};
    int count = 2;
    intptr_t flags = dilation;
    if (bias) {
        args[count++] = bias;
        flags |= biasFlag;
    }
    if (residual) {
        args[count++] = residual;
        flags |= residualFlag;
    }
    const int64_t length = padded->ne[1] - int64_t(dilation) * (width - 1);
    return ggml_custom_4d(ctx, GGML_TYPE_F32, out, length, 1, 1, args, count, convolve, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(flags));
}

}
