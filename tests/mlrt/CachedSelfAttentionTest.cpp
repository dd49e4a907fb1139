// The cached self-attention node, with the kernels this processor gets and with the plain ones, against
// softmax(q k * scale + mask) v worked out in double from the same halves.
#include "mlrt/ComputeGraph.h"
#include "mlrt/Float16.h"
#include "mlrt/whisper/CachedSelfAttention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using mlrt::CachedSelfAttention::Kernels;

struct Case {
    int64_t headSize, heads, cacheLength, live; // live: the cache's positions the mask lets through
};

// Cache lengths around the eight lanes of a vector, with the token at the start (only its own key counts),
// in the middle, and with every position live, so the last lane of a tail counts too.
const Case cases[] = {
    {64, 1, 1, 0},   {64, 1, 1, 1},    {64, 3, 7, 0},    {64, 3, 7, 3},  {64, 2, 8, 0},  {64, 2, 8, 4},
    {64, 2, 9, 0},   {64, 2, 9, 4},    {64, 2, 9, 9},    {64, 4, 100, 0}, {64, 4, 100, 50}, {64, 4, 100, 100},
    {13, 3, 1, 0},   {13, 3, 9, 4},    {13, 3, 9, 9},    {13, 5, 100, 0}, {13, 5, 100, 50},
};

// The mask's value for a position it hides.
constexpr float hidden = -10000.0f;

struct Inputs {
    std::vector<float> query, mask;
    std::vector<uint16_t> ownKey, ownValue, keys, values; // keys and values [channel][position]
};

std::vector<uint16_t> randomHalves(size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<uint16_t> halves(count);
    for (uint16_t& h : halves)
        h = mlrt::floatToHalf(uniform(random));
    return halves;
}

Inputs randomInputs(const Case& c, std::mt19937& random)
{
    const int64_t state = c.headSize * c.heads;
    Inputs in;
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    in.query.resize(size_t(state));
    for (float& q : in.query)
        q = uniform(random);
    in.ownKey = randomHalves(size_t(state), random);
    in.ownValue = randomHalves(size_t(state), random);
    in.keys = randomHalves(size_t(state * c.cacheLength), random);
    in.values = randomHalves(size_t(state * c.cacheLength), random);
    in.mask.assign(size_t(c.cacheLength + 1), 0.0f);
    std::fill(in.mask.begin() + c.live, in.mask.end() - 1, hidden);
    return in;
}

std::vector<double> reference(const Case& c, const Inputs& in)
{
    const double scale = std::pow(double(c.headSize), -0.25);
    const int64_t n = c.cacheLength;
    std::vector<double> out(size_t(c.headSize * c.heads));
    for (int64_t h = 0; h < c.heads; ++h) {
        const int64_t first = h * c.headSize;
        // Position n is the token's own key and value.
        auto key = [&](int64_t p, int64_t ch) { return mlrt::halfToFloat(p == n ? in.ownKey[size_t(ch)] : in.keys[size_t(ch * n + p)]); };
        auto value = [&](int64_t p, int64_t ch) {
            return mlrt::halfToFloat(p == n ? in.ownValue[size_t(ch)] : in.values[size_t(ch * n + p)]);
        };
        std::vector<double> weights(size_t(n + 1));
        for (int64_t p = 0; p <= n; ++p) {
            double score = 0.0;
            for (int64_t ch = first; ch < first + c.headSize; ++ch)
                score += double(in.query[size_t(ch)]) * scale * key(p, ch);
            weights[size_t(p)] = score + in.mask[size_t(p)];
        }
        const double top = *std::max_element(weights.begin(), weights.end());
        double sum = 0.0;
        for (double& w : weights)
            sum += w = std::exp(w - top);
        for (int64_t ch = first; ch < first + c.headSize; ++ch)
            for (int64_t p = 0; p <= n; ++p)
                out[size_t(ch)] += weights[size_t(p)] / sum * value(p, ch);
    }
    return out;
}

template <typename T>
void write(ggml_tensor* t, const std::vector<T>& values)
{
    ASSERT_EQ(ggml_nbytes(t), values.size() * sizeof(T));
    std::copy(values.begin(), values.end(), static_cast<T*>(t->data));
}

std::vector<float> attend(const Case& c, const Inputs& in, Kernels kernels)
{
    const int64_t state = c.headSize * c.heads;
    mlrt::ComputeGraph graph(2);
    ggml_tensor* query = graph.input(GGML_TYPE_F32, {state}, "query");
    ggml_tensor* ownKey = graph.input(GGML_TYPE_F16, {state}, "ownKey");
    ggml_tensor* ownValue = graph.input(GGML_TYPE_F16, {state}, "ownValue");
    ggml_tensor* keys = graph.input(GGML_TYPE_F16, {c.cacheLength, state}, "keys");
    ggml_tensor* values = graph.input(GGML_TYPE_F16, {c.cacheLength, state}, "values");
    ggml_tensor* mask = graph.input(GGML_TYPE_F32, {c.cacheLength + 1}, "mask");
    ggml_tensor* out =
        mlrt::CachedSelfAttention::attend(graph.context(), query, ownKey, ownValue, keys, values, mask, c.heads, kernels);
    EXPECT_TRUE(graph.finish({out}));
    write(query, in.query);
    write(ownKey, in.ownKey);
    write(ownValue, in.ownValue);
    write(keys, in.keys);
    write(values, in.values);
    write(mask, in.mask);
    EXPECT_TRUE(graph.compute());
    const auto* result = static_cast<const float*>(out->data);
    return std::vector<float>(result, result + state);
}

TEST(CachedSelfAttentionTest, BothKernelsEqualAttentionWorkedOutInDouble)
{
    // The node rounds the scaled query and the weights to halves (2^-11 of each), which moves an output
    // by a few ten-thousandths.
    constexpr double tolerance = 2e-3;
    // The kernels differ only in the order the values' products are added.
    constexpr double kernelsApart = 1e-5;
    std::mt19937 random(3);
    for (const Case& c : cases) {
        const Inputs in = randomInputs(c, random);
        const std::vector<double> expected = reference(c, in);
        const std::vector<float> detected = attend(c, in, Kernels::detected);
        const std::vector<float> plain = attend(c, in, Kernels::plain);
        const std::string where = "head size " + std::to_string(c.headSize) + ", " + std::to_string(c.heads) + " heads, cache " +
                                  std::to_string(c.cacheLength) + " with " + std::to_string(c.live) + " live, channel ";
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(detected[i], expected[i], tolerance) << "detected kernels, " << where << i;
            ASSERT_NEAR(plain[i], expected[i], tolerance) << "plain kernels, " << where << i;
            ASSERT_NEAR(plain[i], detected[i], kernelsApart) << where << i;
        }
    }
}

}
