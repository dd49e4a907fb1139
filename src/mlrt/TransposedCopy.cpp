/*
 * Builds a ggml custom node whose callback writes the transpose of its source when the graph is
 * computed. The matrix is cut into square tiles, which the worker threads divide by index, so each
 * writes its own part of the destination without locking. Tiles pass through float buffers on the
 * stack, except from half to half, where the values are copied directly.
 */
#include "TransposedCopy.h"

#include "Float16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mlrt::TransposedCopy {

namespace {

constexpr int64_t tile = 32;

// One tile row of the source as floats.
void readRow(const ggml_tensor* t, int64_t row, int64_t from, int64_t count, float* out)
{
    // nb holds byte strides: nb[1] steps a row and nb[0] an element. The count elements are then
    // read as adjacent, and a type other than F32 is taken as half.
    const char* at = static_cast<const char*>(t->data) + row * t->nb[1] + from * t->nb[0];
    if (t->type == GGML_TYPE_F32)
        std::memcpy(out, at, size_t(count) * sizeof(float));
    else
        halfRowToFloat(reinterpret_cast<const uint16_t*>(at), out, count);
}

// One tile row of the destination from floats.
void writeRow(ggml_tensor* t, int64_t row, int64_t from, int64_t count, const float* in)
{
    char* at = static_cast<char*>(t->data) + row * t->nb[1] + from * t->nb[0];
    if (t->type == GGML_TYPE_F32)
        std::memcpy(at, in, size_t(count) * sizeof(float));
    else
        floatRowToHalf(in, reinterpret_cast<uint16_t*>(at), count);
}

void copyTile(const ggml_tensor* src, ggml_tensor* dst, int64_t row0, int64_t col0)
{
    float values[tile][tile];
    float turned[tile][tile];
    // Tiles at the edge are smaller: with 70 columns the third tile starts at 64 and has 6.
    const int64_t rows = std::min(tile, src->ne[1] - row0);
    const int64_t cols = std::min(tile, src->ne[0] - col0);
    for (int64_t r = 0; r < rows; ++r)
        readRow(src, row0 + r, col0, cols, values[r]);
    for (int64_t c = 0; c < cols; ++c)
        for (int64_t r = 0; r < rows; ++r)
            turned[c][r] = values[r][c];
    for (int64_t c = 0; c < cols; ++c)
        writeRow(dst, col0 + c, row0, rows, turned[c]);
}

// Halves to halves move as they are, no rounding on the way.
void copyHalfTile(const ggml_tensor* src, ggml_tensor* dst, int64_t row0, int64_t col0)
{
    const int64_t rows = std::min(tile, src->ne[1] - row0);
    const int64_t cols = std::min(tile, src->ne[0] - col0);
    for (int64_t c = 0; c < cols; ++c) {
        auto* out = reinterpret_cast<ggml_fp16_t*>(static_cast<char*>(dst->data) + (col0 + c) * dst->nb[1]) + row0;
        for (int64_t r = 0; r < rows; ++r)
            out[r] = *reinterpret_cast<const ggml_fp16_t*>(static_cast<const char*>(src->data) + (row0 + r) * src->nb[1] +
                                                           (col0 + c) * src->nb[0]);
    }
}

void transpose(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* src = dst->src[0];
    const int64_t colTiles = (src->ne[0] + tile - 1) / tile;
    const int64_t rowTiles = (src->ne[1] + tile - 1) / tile;
    // Worker ith takes tiles ith, ith + nth and so on. For 70 columns and 40 rows there are 3 by 2
    // tiles, and tile 4 starts at row 32, column 32.
    for (int64_t t = ith; t < colTiles * rowTiles; t += nth) {
        const int64_t row0 = (t / colTiles) * tile;
        const int64_t col0 = (t % colTiles) * tile;
        if (src->type == GGML_TYPE_F16 && dst->type == GGML_TYPE_F16)
            copyHalfTile(src, dst, row0, col0);
        else
            copyTile(src, dst, row0, col0);
    }
}

}

ggml_tensor* of(ggml_context* ctx, ggml_tensor* source, ggml_type type)
{
    // The two dimensions are swapped here, and the source comes back to the callback as
    // dst->src[0].
    return ggml_custom_4d(ctx, type, source->ne[1], source->ne[0], 1, 1, &source, 1, transpose, GGML_N_TASKS_MAX, nullptr);
}

}
