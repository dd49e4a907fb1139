// The tiled transpose against ggml's own copy of a transposed view, on shapes that leave partial tiles at
// either edge and on every pair of float and half types: both round to the nearest half, so every byte
// must match.
#include "mlrt/ComputeGraph.h"
#include "mlrt/Float16.h"
#include "mlrt/TransposedCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

struct Shape {
    int64_t columns, rows; // ne0, ne1 of the source
};

// One tile is 32 by 32.
const Shape shapes[] = {{1, 1}, {1, 40}, {40, 1}, {7, 13}, {33, 65}, {31, 31}, {32, 32}, {33, 33}, {64, 31}, {31, 96}};

struct Types {
    ggml_type from, to;
};

const Types types[] = {{GGML_TYPE_F32, GGML_TYPE_F32},
                       {GGML_TYPE_F32, GGML_TYPE_F16},
                       {GGML_TYPE_F16, GGML_TYPE_F16},
                       {GGML_TYPE_F16, GGML_TYPE_F32}};

// Floats with bits below a half's precision, so a conversion that truncates or drops the rounding shows.
void fill(ggml_tensor* t, std::mt19937& random)
{
    std::uniform_real_distribution<float> uniform(-4.0f, 4.0f);
    for (int64_t i = 0; i < ggml_nelements(t); ++i) {
        const float value = uniform(random);
        if (t->type == GGML_TYPE_F32)
            static_cast<float*>(t->data)[i] = value;
        else
            static_cast<uint16_t*>(t->data)[i] = mlrt::floatToHalf(value);
    }
}

uint32_t bitsAt(const ggml_tensor* t, int64_t i)
{
    if (t->type == GGML_TYPE_F16)
        return static_cast<const uint16_t*>(t->data)[i];
    uint32_t bits;
    std::memcpy(&bits, static_cast<const float*>(t->data) + i, sizeof bits);
    return bits;
}

TEST(TransposedCopyTest, EqualsGgmlsCopyOfATransposedView)
{
    std::mt19937 random(5);
    for (int threads : {1, 3})
        for (const Types& type : types)
            for (const Shape& shape : shapes) {
                mlrt::ComputeGraph graph(threads);
                ggml_context* ctx = graph.context();
                ggml_tensor* source = graph.input(type.from, {shape.columns, shape.rows}, "source");
                ggml_tensor* ours = mlrt::TransposedCopy::of(ctx, source, type.to);
                ggml_tensor* theirs =
                    ggml_cpy(ctx, ggml_transpose(ctx, source), ggml_new_tensor_2d(ctx, type.to, shape.rows, shape.columns));
                ASSERT_TRUE(graph.finish({ours, theirs}));
                fill(source, random);
                ASSERT_TRUE(graph.compute());

                const std::string where = std::string(ggml_type_name(type.from)) + " to " + ggml_type_name(type.to) + ", " +
                                          std::to_string(shape.columns) + " by " + std::to_string(shape.rows) + " on " +
                                          std::to_string(threads) + " threads";
                ASSERT_EQ(ours->ne[0], shape.rows) << where;
                ASSERT_EQ(ours->ne[1], shape.columns) << where;
                for (int64_t i = 0; i < ggml_nelements(ours); ++i)
                    ASSERT_EQ(bitsAt(ours, i), bitsAt(theirs, i))
                        << where << ", element " << i % shape.rows << ", " << i / shape.rows;
            }
}

}
