// Our product in ggml's order of additions against ggml's own product of the same halves, one row at a
// time (ggml's dot-product path), on whichever CPU variant ggml loaded: equal to the last bit, for shapes
// with a partial tile of rows, columns past a whole vector and a depth with terms past the last step.
#include "mlrt/ComputeGraph.h"
#include "mlrt/Float16.h"
#include "mlrt/vad/LaneOrderProduct.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using mlrt::LaneOrderProduct;

struct Shape {
    int64_t rows, depth, width;
};

const Shape shapes[] = {
    {1, 128, 512},  // the LSTM's recurrent product: one row
    {32, 387, 128}, // the first convolution: three terms past the last step
    {5, 130, 20},   // a partial tile of rows and a partial vector of columns
    {8, 64, 1},     // the final layer: one column
};

// Random values that halves hold exactly.
std::vector<float> halves(size_t count, std::mt19937& random)
{
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> values(count);
    for (float& v : values)
        v = mlrt::halfToFloat(mlrt::floatToHalf(normal(random)));
    return values;
}

// ggml's product of the weights [width][depth] with one row [depth], both in halves.
std::vector<float> ggmlRow(const std::vector<float>& weights, const float* row, int64_t depth, int64_t width)
{
    mlrt::ComputeGraph graph(1);
    ggml_tensor* w = graph.input(GGML_TYPE_F16, {depth, width}, "weights");
    ggml_tensor* x = graph.input(GGML_TYPE_F16, {depth, 1}, "row");
    ggml_tensor* product = ggml_mul_mat(graph.context(), w, x);
    EXPECT_TRUE(graph.finish({product}));
    for (size_t i = 0; i < weights.size(); ++i)
        static_cast<ggml_fp16_t*>(w->data)[i] = mlrt::floatToHalf(weights[i]);
    for (int64_t k = 0; k < depth; ++k)
        static_cast<ggml_fp16_t*>(x->data)[k] = mlrt::floatToHalf(row[k]);
    EXPECT_TRUE(graph.compute());
    const float* out = static_cast<const float*>(product->data);
    return std::vector<float>(out, out + width);
}

TEST(LaneOrderProductTest, EqualsGgmlsDotProductsBitForBit)
{
    std::mt19937 random(11);
    for (const Shape& s : shapes) {
        const std::vector<float> weights = halves(size_t(s.width * s.depth), random);
        const std::vector<float> x = halves(size_t(s.rows * s.depth), random);
        const LaneOrderProduct product =
            LaneOrderProduct::make(s.depth, s.width, [&](int64_t k, int64_t n) { return weights[size_t(n * s.depth + k)]; });
        std::vector<float> ours(size_t(s.rows * s.width));
        product.run(x.data(), s.rows, s.depth, ours.data(), s.width);
        for (int64_t r = 0; r < s.rows; ++r) {
            const std::vector<float> expected = ggmlRow(weights, x.data() + r * s.depth, s.depth, s.width);
            for (int64_t n = 0; n < s.width; ++n)
                ASSERT_EQ(ours[size_t(r * s.width + n)], expected[size_t(n)])
                    << "rows " << s.rows << " depth " << s.depth << " width " << s.width << " at " << r << ", " << n;
        }
    }
}

}
