#include "ConvolutionRows.h"

#include <algorithm>
#include <vector>

namespace mlrt {

void ConvolutionRows::padRow(int64_t row, float* out) const
{
    const int64_t padding = size / 2;
    const int64_t length = planeLength();
    for (int64_t channel = 0; channel < inChannels; ++channel) {
        const float* in = input + (channel * height + row) * width;
        for (int64_t plane = 0; plane < stride; ++plane, out += length) {
            // Entry i of the plane holds column stride * i + plane - padding, where that lies in the row.
            const int64_t first = std::max<int64_t>(0, (padding - plane + stride - 1) / stride);
            const int64_t last = width - 1 + padding - plane;
            const int64_t end = last < 0 ? 0 : std::min(length, last / stride + 1);
            std::fill(out, out + first, 0.0f);
            if (stride == 1)
                std::copy(in + first - padding, in + end - padding, out + first);
            else
                for (int64_t i = first; i < end; ++i)
                    out[i] = in[2 * i + plane - padding];
            std::fill(out + std::max(first, end), out + length, 0.0f);
        }
    }
}

float* ConvolutionRows::threadBuffer(int64_t count)
{
    thread_local std::vector<float> buffer;
    if (buffer.size() < size_t(count))
        buffer.resize(size_t(count));
    return buffer.data();
}

bool ConvolutionRows::hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

}
