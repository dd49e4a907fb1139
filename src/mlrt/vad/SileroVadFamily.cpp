/*
 * Describes, loads and runs the VAD network as a ggml graph. create checks the file against the
 * description and the tensor list before the constructor packs the weights; build then lays out
 * one graph per workspace, from audio through encode and the LSTM recurrence to the probabilities.
 * predict leases a workspace, fills its three inputs, computes, and cuts the four outputs from two
 * result tensors. The LSTM state is not kept between calls: the caller passes the new states back
 * in with the next chunk.
 */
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

// The order is part of the contract: predict takes inputs and outputs by index, so moving an entry
// here means changing predict too.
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
    // An LSTM step needs three gates and a candidate value, hence 4 * 128 = 512 outputs from 128
    // inputs: ih weighs the window's features, hh the previous hidden state.
    for (const char* matrix : {"_model.decoder.rnn.weight_ih", "_model.decoder.rnn.weight_hh"})
        specs.push_back({matrix, {hiddenSize, 4 * hiddenSize}, Kind::vector});
    for (const char* bias : {"_model.decoder.rnn.bias_ih", "_model.decoder.rnn.bias_hh"})
        specs.push_back({bias, {4 * hiddenSize}, Kind::vector});
    specs.push_back({"_model.decoder.decoder.2.weight", {hiddenSize}, Kind::half});
    specs.push_back({"_model.decoder.decoder.2.bias", {1}, Kind::vector});
    return specs;
}

// The unnamed last parameter is the caller's thread count, which is ignored because build gives
// its graph one thread.
Result<std::unique_ptr<ModelFamily>> SileroVadFamily::create(const GgufFile& file, const ModelDescription& description,
                                                             std::shared_ptr<Weights> weights, int)
{
    if (Status fits = TensorSpec::checkDescription(description, SileroVadFamily::description()); !fits)
        return fits.error();
    // Has to come before construction, since the constructor packs the weights straight away and
    // has no way to return an error.
    if (Status fits = TensorSpec::checkAll(file, tensors()); !fits)
        return fits.error();
    return std::unique_ptr<ModelFamily>(std::make_unique<SileroVadFamily>(description, std::move(weights)));
}

// Members initialise in the order they are declared: the weights are moved into m_weights first,
// so pack must read the member and not the emptied parameter. The pool's callback holds this and
// uses m_layers, so the object must stay at its address, as it does behind the pointer create
// returns.
SileroVadFamily::SileroVadFamily(ModelDescription description, std::shared_ptr<Weights> weights)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_layers(SileroVadLayers::pack(*m_weights)),
      m_pool([this] { return build(); })
{
}

// The eight windows' STFT magnitudes and convolutions as one batch: [128 features, 8 windows]. The
// columns of every product are rounded to halves, so its sums must add in the order whisper.cpp's VAD
// adds them, or some would move to a neighbouring half: the STFT is ggml's tiled product, like the
// reference's; the rest are dot products, which the reference's single window leaves ggml too few rows
// to tile.
ggml_tensor* SileroVadFamily::encode(ggml_context* ctx, ggml_tensor* audio) const
{
    using Layers = SileroVadLayers;
    ggml_tensor* frames = SileroVadOps::frames(ctx, audio, subWindows, contextSamples);
    const int64_t count = frames->ne[1];
    // ggml_mul_mat gives one row entry per column of its first argument, so with the frames first
    // the result is [count * 8, 2 * fftBins]: all windows' values for one basis vector lie
    // together. The reshape and permute below undo that order.
    ggml_tensor* stft = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, frames, Layers::frameSamples, count * subWindows),
                                     ggml_reshape_2d(ctx, m_weights->get(Layers::stftBasis), Layers::frameSamples, 2 * Layers::fftBins));
    // [frames × windows, 2 bins] seen as [2 bins, frames, windows].
    stft = ggml_permute(ctx, ggml_reshape_3d(ctx, stft, count, subWindows, 2 * Layers::fftBins), 1, 2, 0, 3);
    ggml_tensor* cur = SileroVadOps::magnitudes(ctx, stft);
    ggml_tensor* bias = nullptr;
    for (size_t i = 0; i < Layers::convolutions.size(); ++i) {
        cur = SileroVadOps::product(ctx, SileroVadOps::columns(ctx, cur, bias, Layers::convolutions[i].stride), m_layers.encoder[i]);
        // The bias is not added here but handed on with cur: the next pass gives both to columns,
        // and after the last layer rectified takes them. The first pass has none, as its input is
        // the magnitudes.
        bias = m_weights->get(Layers::encoderName(i, "bias"));
    }
    // One frame is left per window.
    return SileroVadOps::rectified(ctx, cur, bias);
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
    // One column of 4 * 128 = 512 values for each of the eight windows, which is the input's share
    // of the LSTM step; the hidden state's share depends on the window before and is left to
    // recurrence.
    ggml_tensor* projected = ggml_reshape_2d(ctx, SileroVadOps::product(ctx, encode(ctx, workspace->audio), m_layers.input), 4 * hiddenSize, subWindows);
    workspace->states = SileroVadOps::recurrence(ctx, projected, workspace->hidden, workspace->cell, m_layers);
    workspace->probabilities = SileroVadOps::probabilities(ctx, workspace->states, m_layers);
    // states feeds the probabilities but is also named as a result, because predict reads both
    // tensors' data after the computation.
    if (Status finished = graph.finish({workspace->probabilities, workspace->states}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> SileroVadFamily::predict(const FeatureProvider& inputs)
{
    // All three inputs are checked before a workspace is leased, so a missing or misshapen one
    // costs no graph.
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
    // Every input is overwritten on each call, so a workspace that served another stream brings
    // none of its state along.
    TensorCopy::toTensor(arrays[0], workspace.audio);
    TensorCopy::toTensor(arrays[1], workspace.hidden);
    TensorCopy::toTensor(arrays[2], workspace.cell);
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    const float* probabilities = static_cast<const float*>(workspace.probabilities->data);
    const float chunk = *std::max_element(probabilities, probabilities + subWindows);
    const float* states = static_cast<const float*>(workspace.states->data);
    std::map<std::string, FeatureValue> features;
    // states holds 9 * 128 floats: eight hidden states, then the final cell state. The new hidden
    // state is the last window's, at 7 * 128 = 896, and the cell state starts at 8 * 128 = 1024.
    // The lease is still held while these pointers are read.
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
