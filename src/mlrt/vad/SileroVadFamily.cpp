#include "SileroVadFamily.h"

#include "mlrt/TensorCopy.h"

#include <algorithm>

namespace mlrt {

namespace {

using Kind = TensorSpec::Kind;

const char* const stftBasis = "_model.stft.forward_basis_buffer";
constexpr int64_t stftHop = 128;
constexpr int64_t fftBins = 129;

struct ConvLayer {
    int64_t inputs;
    int64_t outputs;
    int stride;
};

const ConvLayer encoderLayers[] = {{fftBins, 128, 1}, {128, 64, 2}, {64, 64, 2}, {64, 128, 1}};

std::string encoderName(size_t layer, const char* part)
{
    return "_model.encoder." + std::to_string(layer) + ".reparam_conv." + part;
}

// ggml_conv_1d over a batch of inputs [length, channels, batch]: the same products, with the result's
// batch and channel axes put in order (ggml's own reshape mixes them when the batch exceeds one).
ggml_tensor* convolve(ggml_context* ctx, ggml_tensor* kernel, ggml_tensor* input, int stride, int padding)
{
    ggml_tensor* columns = ggml_im2col(ctx, kernel, input, stride, 0, padding, 0, 1, 0, false, GGML_TYPE_F16);
    ggml_tensor* product = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, columns, columns->ne[0], columns->ne[2] * columns->ne[1]),
                                        ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]));
    product = ggml_reshape_3d(ctx, product, columns->ne[1], columns->ne[2], kernel->ne[2]);
    return ggml_cont(ctx, ggml_permute(ctx, product, 0, 2, 1, 3));
}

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
    std::vector<TensorSpec> specs{{stftBasis, {2 * stftHop, 1, 2 * fftBins}, Kind::half}};
    for (size_t i = 0; i < std::size(encoderLayers); ++i) {
        specs.push_back({encoderName(i, "weight"), {3, encoderLayers[i].inputs, encoderLayers[i].outputs}, Kind::half});
        specs.push_back({encoderName(i, "bias"), {encoderLayers[i].outputs}, Kind::vector});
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
                                                             std::shared_ptr<Weights> weights, int threads)
{
    if (Status fits = TensorSpec::checkDescription(description, SileroVadFamily::description()); !fits)
        return fits.error();
    if (Status fits = TensorSpec::checkAll(file, tensors()); !fits)
        return fits.error();
    return std::unique_ptr<ModelFamily>(std::make_unique<SileroVadFamily>(description, std::move(weights), threads));
}

SileroVadFamily::SileroVadFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads), m_pool([this] { return build(); })
{
}

// The eight windows' STFT magnitudes and convolutions as one batch: [128 features, 8 windows].
ggml_tensor* SileroVadFamily::encode(ggml_context* ctx, ggml_tensor* audio) const
{
    const int64_t seen = contextSamples + windowSamples;
    const size_t stride = windowSamples * sizeof(float);
    ggml_tensor* contexts = ggml_view_2d(ctx, audio, contextSamples, subWindows, stride, 0);
    ggml_tensor* windows = ggml_view_2d(ctx, audio, windowSamples, subWindows, stride, contextSamples * sizeof(float));
    ggml_tensor* padded = ggml_pad_reflect_1d(ctx, ggml_concat(ctx, contexts, windows, 0), 0, int(contextSamples));
    padded = ggml_reshape_3d(ctx, padded, seen + contextSamples, 1, subWindows);
    ggml_tensor* stft = convolve(ctx, m_weights->get(stftBasis), padded, int(stftHop), 0);
    const int64_t frames = stft->ne[0];
    ggml_tensor* real = ggml_view_3d(ctx, stft, frames, fftBins, subWindows, stft->nb[1], stft->nb[2], 0);
    ggml_tensor* imaginary = ggml_view_3d(ctx, stft, frames, fftBins, subWindows, stft->nb[1], stft->nb[2], fftBins * stft->nb[1]);
    ggml_tensor* cur = ggml_sqrt(ctx, ggml_add(ctx, ggml_mul(ctx, real, real), ggml_mul(ctx, imaginary, imaginary)));
    for (size_t i = 0; i < std::size(encoderLayers); ++i) {
        cur = convolve(ctx, m_weights->get(encoderName(i, "weight")), cur, encoderLayers[i].stride, 1);
        ggml_tensor* bias = ggml_reshape_3d(ctx, m_weights->get(encoderName(i, "bias")), 1, encoderLayers[i].outputs, 1);
        cur = ggml_relu(ctx, ggml_add(ctx, cur, bias));
    }
    // One frame is left per window; its features become the LSTM's input.
    return ggml_reshape_2d(ctx, ggml_cont(ctx, ggml_view_3d(ctx, cur, 1, hiddenSize, subWindows, cur->nb[1], cur->nb[2], 0)),
                           hiddenSize, subWindows);
}

Result<std::unique_ptr<SileroVadFamily::Workspace>> SileroVadFamily::build()
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(m_threads);
    ComputeGraph& graph = *workspace->graph;
    ggml_context* ctx = graph.context();
    workspace->audio = graph.input(GGML_TYPE_F32, {contextSamples + chunkSamples}, "audio_input");
    workspace->hidden = graph.input(GGML_TYPE_F32, {hiddenSize}, "hidden_state");
    workspace->cell = graph.input(GGML_TYPE_F32, {hiddenSize}, "cell_state");

    ggml_tensor* features = encode(ctx, workspace->audio);
    ggml_tensor* inputGates = ggml_add(ctx, ggml_mul_mat(ctx, m_weights->get("_model.decoder.rnn.weight_ih"), features),
                                       m_weights->get("_model.decoder.rnn.bias_ih"));
    ggml_tensor* h = workspace->hidden;
    ggml_tensor* c = workspace->cell;
    ggml_tensor* outputs = nullptr;
    const size_t gateBytes = hiddenSize * sizeof(float);
    for (int64_t step = 0; step < subWindows; ++step) {
        ggml_tensor* hiddenGates = ggml_add(ctx, ggml_mul_mat(ctx, m_weights->get("_model.decoder.rnn.weight_hh"), h),
                                            m_weights->get("_model.decoder.rnn.bias_hh"));
        ggml_tensor* gates = ggml_add(ctx, ggml_view_1d(ctx, inputGates, 4 * hiddenSize, step * inputGates->nb[1]), hiddenGates);
        ggml_tensor* in = ggml_sigmoid(ctx, ggml_view_1d(ctx, gates, hiddenSize, 0));
        ggml_tensor* forget = ggml_sigmoid(ctx, ggml_view_1d(ctx, gates, hiddenSize, gateBytes));
        ggml_tensor* candidate = ggml_tanh(ctx, ggml_view_1d(ctx, gates, hiddenSize, 2 * gateBytes));
        ggml_tensor* out = ggml_sigmoid(ctx, ggml_view_1d(ctx, gates, hiddenSize, 3 * gateBytes));
        c = ggml_add(ctx, ggml_mul(ctx, forget, c), ggml_mul(ctx, in, candidate));
        h = ggml_mul(ctx, out, ggml_tanh(ctx, c));
        outputs = outputs ? ggml_concat(ctx, outputs, h, 1) : ggml_reshape_2d(ctx, h, hiddenSize, 1);
    }
    // The final 1x1 convolution over each step's output, as one batch.
    ggml_tensor* decoded = ggml_reshape_3d(ctx, ggml_relu(ctx, outputs), hiddenSize, 1, subWindows);
    ggml_tensor* logits = convolve(ctx, m_weights->get("_model.decoder.decoder.2.weight"), decoded, 1, 0);
    logits = ggml_add(ctx, logits, m_weights->get("_model.decoder.decoder.2.bias"));
    workspace->probabilities = ggml_sigmoid(ctx, logits);
    workspace->newHidden = ggml_cont(ctx, h);
    workspace->newCell = ggml_cont(ctx, c);
    if (Status finished = graph.finish({workspace->probabilities, workspace->newHidden, workspace->newCell}); !finished)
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
    std::map<std::string, FeatureValue> features;
    const std::pair<const void*, const FeatureDescription&> results[] = {{&chunk, m_description.outputs[0]},
                                                                         {workspace.newHidden->data, m_description.outputs[1]},
                                                                         {workspace.newCell->data, m_description.outputs[2]},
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
