#include "SileroVadFamily.h"

#include "SileroVadOps.h"

#include "mlrt/TensorCopy.h"

#include <algorithm>

namespace mlrt {

namespace {

using Kind = TensorSpec::Kind;

FeatureDescription feature(std::string name, std::vector<int64_t> shape)
{
    return FeatureDescription{std::move(name), ElementType::float32, std::move(shape)};
}

}

ModelDescription SileroVadFamily::description()
{
    ModelDescription d;
    d.family = family;
    d.inputs = {feature("audio_input", {1, contextSamples + chunkSamples}), feature("hidden_state", {1, hiddenSize}),
                feature("cell_state", {1, hiddenSize})};
    d.outputs = {feature("vad_output", {1, 1}), feature("new_hidden_state", {1, hiddenSize}),
                 feature("new_cell_state", {1, hiddenSize}), feature("sub_window_probabilities", {1, subWindows})};
    return d;
}

std::vector<TensorSpec> SileroVadFamily::tensors()
{
    using Layers = SileroVadLayers;
    std::vector<TensorSpec> specs{{Layers::stftBasis, {Layers::frameSamples, 1, 2 * Layers::fftBins}, Kind::half}};
    for (size_t i = 0; i < Layers::convolutions.size(); ++i) {
        const Layers::Convolution& layer = Layers::convolutions[i];
        specs.push_back({Layers::encoderName(i, "weight"), {Layers::taps, layer.inputs, layer.outputs}, Kind::half});
        specs.push_back({Layers::encoderName(i, "bias"), {layer.outputs}, Kind::vector});
    }
    for (const char* matrix : {"_model.decoder.rnn.weight_ih", "_model.decoder.rnn.weight_hh"})
        specs.push_back({matrix, {hiddenSize, 4 * hiddenSize}, Kind::vector});
    for (const char* bias : {"_model.decoder.rnn.bias_ih", "_model.decoder.rnn.bias_hh"})
        specs.push_back({bias, {4 * hiddenSize}, Kind::vector});
    specs.push_back({"_model.decoder.decoder.2.weight", {hiddenSize}, Kind::half});
    specs.push_back({"_model.decoder.decoder.2.bias", {1}, Kind::vector});
    return specs;
}

Result<std::unique_ptr<ModelFamily>> SileroVadFamily::create(const GgufFile& file, const ModelDescription& description,
                                                             std::shared_ptr<Weights> weights, int)
{
    if (Status fits = TensorSpec::checkDescription(description, SileroVadFamily::description()); !fits)
        return fits.error();
    if (Status fits = TensorSpec::checkAll(file, tensors()); !fits)
        return fits.error();
    return std::unique_ptr<ModelFamily>(std::make_unique<SileroVadFamily>(description, std::move(weights)));
}

SileroVadFamily::SileroVadFamily(ModelDescription description, std::shared_ptr<Weights> weights)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_layers(SileroVadLayers::pack(*m_weights)),
      m_pool([this] { return build(); })
{
}

// ggml's product of columns [depth, frames, windows] with a kernel [depth, outputs], as [outputs, frames,
// windows]: a view of its result [frames × windows, outputs], whose order of additions is the reference's.
ggml_tensor* SileroVadFamily::convolve(ggml_context* ctx, ggml_tensor* columns, ggml_tensor* kernel, int64_t outputs)
{
    const int64_t frames = columns->ne[1];
    const int64_t windows = columns->ne[2];
    ggml_tensor* product = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, columns, columns->ne[0], frames * windows),
                                        ggml_reshape_2d(ctx, kernel, columns->ne[0], outputs));
    return ggml_permute(ctx, ggml_reshape_3d(ctx, product, frames, windows, outputs), 1, 2, 0, 3);
}

// The eight windows' STFT magnitudes and convolutions as one batch: [128 features, 8 windows]. Every
// product adds in the reference's order: the columns are rounded to halves, and any other order would
// move some of them to a neighbouring half. ggml's tiled products are fast; the first convolution's depth
// is not a whole number of their vectors, and ggml's dot products that take it over are slow.
ggml_tensor* SileroVadFamily::encode(ggml_context* ctx, ggml_tensor* audio) const
{
    using Layers = SileroVadLayers;
    ggml_tensor* frames = SileroVadOps::frames(ctx, audio, subWindows, contextSamples);
    ggml_tensor* cur = SileroVadOps::magnitudes(ctx, convolve(ctx, frames, m_weights->get(Layers::stftBasis), 2 * Layers::fftBins));
    cur = SileroVadOps::product(ctx, SileroVadOps::columns(ctx, cur, nullptr, 1, GGML_TYPE_F32), m_layers.firstConvolution);
    for (size_t i = 1; i < Layers::convolutions.size(); ++i) {
        const Layers::Convolution& layer = Layers::convolutions[i];
        ggml_tensor* columns = SileroVadOps::columns(ctx, cur, m_weights->get(Layers::encoderName(i - 1, "bias")), layer.stride, GGML_TYPE_F16);
        cur = convolve(ctx, columns, m_weights->get(Layers::encoderName(i, "weight")), layer.outputs);
    }
    // One frame is left per window.
    ggml_tensor* features = ggml_reshape_2d(ctx, ggml_cont(ctx, cur), hiddenSize, subWindows);
    return ggml_relu(ctx, ggml_add(ctx, features, m_weights->get(Layers::encoderName(Layers::convolutions.size() - 1, "bias"))));
}

Result<std::unique_ptr<SileroVadFamily::Workspace>> SileroVadFamily::build()
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(1);
    ComputeGraph& graph = *workspace->graph;
    ggml_context* ctx = graph.context();
    workspace->audio = graph.input(GGML_TYPE_F32, {contextSamples + chunkSamples}, "audio_input");
    workspace->hidden = graph.input(GGML_TYPE_F32, {hiddenSize}, "hidden_state");
    workspace->cell = graph.input(GGML_TYPE_F32, {hiddenSize}, "cell_state");
    ggml_tensor* projected = ggml_add(ctx, ggml_mul_mat(ctx, m_weights->get("_model.decoder.rnn.weight_ih"), encode(ctx, workspace->audio)),
                                      m_weights->get("_model.decoder.rnn.bias_ih"));
    workspace->states = SileroVadOps::recurrence(ctx, projected, workspace->hidden, workspace->cell, m_layers);
    workspace->probabilities = SileroVadOps::probabilities(ctx, workspace->states, m_layers);
    if (Status finished = graph.finish({workspace->probabilities, workspace->states}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> SileroVadFamily::predict(const FeatureProvider& inputs)
{
    MultiArray arrays[3];
    for (size_t i = 0; i < 3; ++i) {
        Result<MultiArray> array = TensorCopy::requireInput(inputs, m_description.inputs[i]);
        if (!array)
            return array.error();
        arrays[i] = array.value();
    }
    auto lease = m_pool.acquire();
    if (!lease)
        return lease.error();
    Workspace& workspace = **lease.value();
    TensorCopy::toTensor(arrays[0], workspace.audio);
    TensorCopy::toTensor(arrays[1], workspace.hidden);
    TensorCopy::toTensor(arrays[2], workspace.cell);
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    const float* probabilities = static_cast<const float*>(workspace.probabilities->data);
    const float chunk = *std::max_element(probabilities, probabilities + subWindows);
    const float* states = static_cast<const float*>(workspace.states->data);
    std::map<std::string, FeatureValue> features;
    const std::pair<const void*, const FeatureDescription&> results[] = {{&chunk, m_description.outputs[0]},
                                                                         {states + (subWindows - 1) * hiddenSize, m_description.outputs[1]},
                                                                         {states + subWindows * hiddenSize, m_description.outputs[2]},
                                                                         {probabilities, m_description.outputs[3]}};
    for (const auto& [data, description] : results) {
        Result<MultiArray> array = TensorCopy::fromBuffer(data, GGML_TYPE_F32, description);
        if (!array)
            return array.error();
        features.emplace(description.name, FeatureValue(array.value()));
    }
    return DictionaryFeatureProvider(std::move(features));
}

}
