#include "SegmentationFamily.h"

#include "BatchPrediction.h"
#include "DiarisationFamilies.h"
#include "DiarisationLayers.h"
#include "SincConvolution.h"

namespace mlrt {

namespace {

constexpr float leakySlope = 0.01f;

}

SegmentationFamily::SegmentationFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_workspaces([this](int64_t batch) { return build(batch); })
{
}

// One window [samples, 1, 1] to its features [frames, channels, 1].
ggml_tensor* SegmentationFamily::sincNet(ggml_context* ctx, ggml_tensor* audio) const
{
    ggml_tensor* x = DiarisationLayers::instanceNorm(ctx, audio, weight("wav_norm.weight"), weight("wav_norm.bias"));
    x = ggml_abs(ctx, SincConvolution::apply(ctx, x, weight("sinc.filters"), int(DiarisationFamilies::sincStride)));
    for (int stage = 0; stage < 3; ++stage) {
        if (stage > 0) {
            const std::string conv = "conv." + std::to_string(stage);
            x = DiarisationLayers::conv1d(ctx, x, weight(conv + ".weight"), 1);
            x = ggml_add(ctx, x, ggml_reshape_2d(ctx, weight(conv + ".bias"), 1, x->ne[1]));
        }
        x = ggml_pool_1d(ctx, x, GGML_OP_POOL_MAX, 3, 3, 0);
        const std::string norm = "norm." + std::to_string(stage);
        x = DiarisationLayers::instanceNorm(ctx, x, weight(norm + ".weight"), weight(norm + ".bias"));
        x = ggml_leaky_relu(ctx, x, leakySlope, false);
    }
    return x;
}

Result<std::unique_ptr<SegmentationFamily::Workspace>> SegmentationFamily::build(int64_t batch)
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = workspace->graph->context();
    workspace->audio = workspace->graph->input(GGML_TYPE_F32, {DiarisationFamilies::windowSamples, 1, batch}, "audio");
    // Window by window, so the large first convolution's columns are made for one window at a time;
    // features [channels, frames] joined along the batch.
    ggml_tensor* features = nullptr;
    for (int64_t item = 0; item < batch; ++item) {
        ggml_tensor* window = ggml_view_3d(ctx, workspace->audio, DiarisationFamilies::windowSamples, 1, 1,
                                           workspace->audio->nb[1], workspace->audio->nb[2], size_t(item) * workspace->audio->nb[2]);
        ggml_tensor* x = ggml_cont(ctx, ggml_transpose(ctx, sincNet(ctx, window)));
        features = features ? ggml_concat(ctx, features, x, 2) : x;
    }
    ggml_tensor* x = features;
    for (int64_t layer = 0; layer < DiarisationFamilies::lstmLayers; ++layer) {
        const std::string prefix = "lstm." + std::to_string(layer) + ".";
        ggml_tensor* input[2] = {weight(prefix + "forward.input"), weight(prefix + "backward.input")};
        ggml_tensor* recurrent[2] = {weight(prefix + "forward.recurrent"), weight(prefix + "backward.recurrent")};
        ggml_tensor* bias[2] = {weight(prefix + "forward.bias"), weight(prefix + "backward.bias")};
        x = DiarisationLayers::bidirectionalLstm(ctx, x, input, recurrent, bias);
    }
    for (int64_t i = 0; i < DiarisationFamilies::linearLayers; ++i) {
        const std::string prefix = "linear." + std::to_string(i);
        x = ggml_add(ctx, ggml_mul_mat(ctx, weight(prefix + ".weight"), x), weight(prefix + ".bias"));
        x = ggml_leaky_relu(ctx, x, leakySlope, false);
    }
    x = ggml_add(ctx, ggml_mul_mat(ctx, weight("classifier.weight"), x), weight("classifier.bias"));
    workspace->segments = DiarisationLayers::logSoftmax(ctx, x);
    if (Status finished = workspace->graph->finish({workspace->segments}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> SegmentationFamily::predict(const FeatureProvider& inputs)
{
    return predictBatch(m_workspaces, m_description, inputs, &Workspace::audio, &Workspace::segments);
}

}
