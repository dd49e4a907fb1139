/*
 * Runs the encoder on mel input of varying length. A graph's shapes are fixed, so build() makes
 * one for a given number of mel frames and m_workspaces hands it out by that number. How much of
 * the mel is real may differ from call to call without a new graph: setMasks() writes that into
 * mask tensors before each compute. halved() sets the stage lengths in build(), setMasks() and
 * predict(), and they must agree.
 */
#include "ParakeetEncoderFamily.h"

#include "FastConformerLayers.h"

#include "mlrt/TensorCopy.h"

#include <cmath>
#include <cstring>

namespace mlrt {

namespace {

constexpr size_t keptLengths = 4;
// Added to an attention score, this drowns the score so that a softmax gives the key no weight,
// yet it stays finite.
constexpr float hidden = -1e30f;

// Rounds up: 101 steps become 51, then 26, then 13, which equals 101 / 8 rounded up.
int64_t halved(int64_t steps)
{
    return (steps + 1) / 2;
}

// Sinusoidal embeddings of the relative positions T - 1 down to -(T - 1), sine and cosine interleaved.
std::vector<float> relativePositions(int64_t frames, int64_t state)
{
    // Two of T steps lie at most T - 1 apart in either direction. For T = 3 the rows stand for 2,
    // 1, 0, -1 and -2.
    const int64_t window = 2 * frames - 1;
    const int64_t half = state / 2;
    const float log10000 = logf(10000.0f);
    std::vector<float> values(size_t(window * state));
    for (int64_t w = 0; w < window; ++w) {
        const float position = float(frames - 1 - w);
        for (int64_t k = 0; k < half; ++k) {
            // This is position / 10000^(2k / state), so the first pair turns fastest. state should
            // be even; with an odd one the last column would stay zero.
            const float theta = expf(-(float(k * 2) * log10000 / float(state))) * position;
            values[size_t(w * state + 2 * k)] = sinf(theta);
            values[size_t(w * state + 2 * k + 1)] = cosf(theta);
        }
    }
    return values;
}

Error inputError(const std::string& message)
{
    return Error{Error::Code::invalidInput, message};
}

}

ParakeetEncoderFamily::ParakeetEncoderFamily(ParakeetHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights,
                             int threads)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_workspaces([this](int64_t melFrames) { return build(melFrames); }, keptLengths)
{
}

Result<std::unique_ptr<ParakeetEncoderFamily::Workspace>> ParakeetEncoderFamily::build(int64_t melFrames)
{
    auto w = std::make_unique<Workspace>();
    w->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = w->graph->context();
    const int64_t state = m_parameters.audioState;
    const int64_t first = halved(melFrames);
    const int64_t second = halved(first);
    const int64_t frames = halved(second);

    // ggml names the innermost extent first, so this is the memory order of the [1, n_mels, M]
    // input.
    w->mel = w->graph->input(GGML_TYPE_F32, {melFrames, m_parameters.melCount}, "mel");
    w->stageMasks[0] = w->graph->input(GGML_TYPE_F32, {1, first, 1, 1}, "first_stage_mask");
    w->stageMasks[1] = w->graph->input(GGML_TYPE_F32, {1, second, 1, 1}, "second_stage_mask");
    w->stageMasks[2] = w->graph->input(GGML_TYPE_F32, {1, frames, 1, 1}, "third_stage_mask");
    w->keyMask = w->graph->input(GGML_TYPE_F32, {frames, 1}, "key_mask");
    // The table belongs to the workspace, not to a local, so the pointer handed to bind() stays
    // valid as long as the graph. It depends on the length alone, so predict() has no need to
    // refill it.
    w->positions = relativePositions(frames, state);
    ggml_tensor* positions = w->graph->input(GGML_TYPE_F32, {state, 2 * frames - 1}, "positions");
    ComputeGraph::bind(positions, w->positions.data());

    const FastConformerLayers layers(ctx, *m_weights, m_parameters);
    // A transposed tensor is a view with swapped strides, and ggml reshapes contiguous data, hence
    // the copy in between.
    ggml_tensor* mel = ggml_reshape_4d(ctx, ggml_cont(ctx, ggml_transpose(ctx, w->mel)), m_parameters.melCount, melFrames, 1, 1);
    ggml_tensor* cur = layers.subsample(mel, {w->stageMasks[0], w->stageMasks[1], w->stageMasks[2]});
    // The layers run at the rate of the third stage, so its mask doubles as their step mask.
    const FastConformerLayers::LayerInputs inputs{positions, w->keyMask, ggml_reshape_2d(ctx, w->stageMasks[2], 1, frames)};
    for (int layer = 0; layer < m_parameters.audioLayers; ++layer)
        cur = layers.layer(cur, layer, inputs);
    // Back to time as the innermost extent, as the [1, state, frames] output needs for a plain
    // memcpy.
    w->encoded = ggml_cont(ctx, ggml_transpose(ctx, cur));
    if (Status finished = w->graph->finish({w->encoded}); !finished)
        return finished.error();
    return w;
}

void ParakeetEncoderFamily::setMasks(Workspace& w, int64_t melFrames, int64_t validMel) const
{
    // The mel past its length counts as silence whatever the caller left there.
    auto* mel = static_cast<float*>(w.mel->data);
    // Each mel band is a row of melFrames values. With 100 frames of which 80 are valid, band 2 is
    // cleared from 280 up to 300.
    for (int64_t m = 0; m < m_parameters.melCount; ++m)
        std::fill(mel + m * melFrames + validMel, mel + (m + 1) * melFrames, 0.0f);
    int64_t valid = validMel;
    // The masks must be visited in stage order, as valid is halved on the way: 81 valid frames
    // give 41, 21 and 11 ones. The last count then also decides which attention keys stay visible.
    for (ggml_tensor* mask : w.stageMasks) {
        valid = halved(valid);
        auto* values = static_cast<float*>(mask->data);
        for (int64_t i = 0; i < mask->ne[1]; ++i)
            values[i] = i < valid ? 1.0f : 0.0f;
    }
    auto* keys = static_cast<float*>(w.keyMask->data);
    for (int64_t i = 0; i < w.keyMask->ne[0]; ++i)
        keys[i] = i < valid ? 0.0f : hidden;
}

Result<DictionaryFeatureProvider> ParakeetEncoderFamily::predict(const FeatureProvider& inputs)
{
    Result<MultiArray> mel = TensorCopy::requireInput(inputs, m_description.inputs[0]);
    if (!mel)
        return mel.error();
    Result<MultiArray> length = TensorCopy::requireInput(inputs, m_description.inputs[1]);
    if (!length)
        return length.error();
    const int64_t melFrames = mel.value().shape()[2];
    const int64_t frames = halved(halved(halved(melFrames)));
    // Tested before a workspace is requested, so no graph is built for a refused length. The limit
    // of 8192 output frames corresponds to 65536 mel frames.
    if (melFrames < 1 || frames > maxFrames)
        return inputError("The encoder takes 1 to " + std::to_string(maxFrames * 8) + " mel frames, not " +
                          std::to_string(melFrames));
    const double given = length.value().value(0);
    // The negated form also refuses NaN. A length of 0 passes and gives masks of zeros and an
    // encoded length of 0.
    if (!(given >= 0 && given <= double(melFrames)))
        return inputError(m_description.inputs[1].name + " holds " + std::to_string(given) + ", outside 0 to the " +
                          std::to_string(melFrames) + " frames given");
    const auto validMel = int64_t(given);

    // The lease is held until the encoded frames are copied, because they live in the workspace's
    // tensor.
    auto lease = m_workspaces.acquire(melFrames);
    if (!lease)
        return lease.error();
    Workspace& w = **lease.value();
    TensorCopy::toTensor(mel.value(), w.mel);
    setMasks(w, melFrames, validMel);
    if (Status computed = w.graph->compute(); !computed)
        return computed.error();

    Result<MultiArray> encoded = MultiArray::make({1, m_parameters.audioState, frames}, ElementType::float32);
    if (!encoded)
        return encoded.error();
    std::memcpy(encoded.value().data(), w.encoded->data, ggml_nbytes(w.encoded));
    Result<MultiArray> encodedLength = MultiArray::make({1}, ElementType::int32);
    if (!encodedLength)
        return encodedLength.error();
    // Uses the same halving as the masks, so the length equals the number of ones in the third
    // mask.
    encodedLength.value().setValue(0, double(halved(halved(halved(validMel)))));
    return DictionaryFeatureProvider({{m_description.outputs[0].name, FeatureValue(encoded.value())},
                                      {m_description.outputs[1].name, FeatureValue(encodedLength.value())}});
}

}
