#include "KokoroReferenceModel.h"

#include "mlrt/kokoro/KokoroDecoder.h"

#include <gtest/gtest.h>

using namespace mlrt;

namespace {

// The decoder body on the reference network (its norms without affine parameters, as the published
// checkpoint's) against torch, from torch's text features and curves: the generator's input at twice
// the frame rate, within 1e-4 of max(1, |value|).
TEST(KokoroDecoderTest, BodyMatchesTheReference)
{
    const KokoroReferenceModel& reference = KokoroReferenceModel::shared();
    ASSERT_EQ(reference.problem(), "");
    const int64_t hidden = reference.parameters().hidden;
    const std::vector<float> asr = channelsInnermost(reference.floats("asr.npy"), size_t(hidden));
    const auto frames = int64_t(asr.size()) / hidden;
    ReferenceGraph graph;
    ggml_tensor* features = graph.floats(asr, {hidden, frames});
    ggml_tensor* pitch = graph.floats(reference.floats("f0.npy"), {2 * frames});
    ggml_tensor* energy = graph.floats(reference.floats("energy.npy"), {2 * frames});
    ggml_tensor* style = graph.floats(reference.acousticStyle(), {reference.parameters().style});
    ggml_tensor* body = KokoroDecoder::body(graph.context(), *reference.weights(), features, pitch, energy, style);
    auto values = graph.run({body});
    ASSERT_TRUE(values) << values.error().message;
    ASSERT_EQ(body->ne[1], 2 * frames);
    expectClose(values.value()[0], channelsInnermost(reference.floats("decoded.npy"), size_t(body->ne[0])), 1e-4f);
}

}
