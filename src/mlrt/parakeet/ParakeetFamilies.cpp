/*
 * Defines the four model families by their inputs, outputs and weight tensors, with sizes taken
 * from the hyperparameters. description() and tensors() pick by family name; the converter uses
 * both to write a model, and the code that runs a family relies on the same names, shapes and
 * order. Tensor extents are listed innermost first, as ggml does, while feature shapes are listed
 * outermost first. An unknown family gets a description without features and an empty tensor list,
 * not an error, so callers should ask knows() first.
 */
#include "ParakeetFamilies.h"

namespace mlrt::ParakeetFamilies {

namespace {

using Kind = TensorSpec::Kind;
// Marks an extent that varies from call to call, such as the number of samples or frames.
constexpr int64_t any = FeatureDescription::variableExtent;

FeatureDescription feature(std::string name, ElementType type, std::vector<int64_t> shape)
{
    return FeatureDescription{std::move(name), type, std::move(shape)};
}

void subsampling(std::vector<TensorSpec>& specs, const ParakeetHyperParameters& p)
{
    const int64_t channels = p.subsamplingChannels;
    const std::string prefix = "encoder.pre_encode.";
    // The projection takes the channels and the remaining mel bins of a step as one vector. With
    // 128 bins, a factor of 8 and 256 channels that is 16 * 256 = 4096 values. The division drops
    // a remainder, so melCount should be a multiple of the factor.
    specs.push_back({prefix + "out.weight", {(p.melCount / p.subsamplingFactor) * channels, p.audioState}, Kind::matrix});
    specs.push_back({prefix + "out.bias", {p.audioState}, Kind::vector});
    // Stages 0, 2 and 5 are 3x3 stride-2 convolutions (0 over one channel, 2 and 5 depthwise); 3 and 6 pointwise.
    for (const char* stage : {"conv.0", "conv.2", "conv.5"}) {
        specs.push_back({prefix + stage + ".weight", {3, 3, 1, channels}, Kind::vector});
        // The two leading ones let the bias broadcast over both spatial extents, one value per
        // channel.
        specs.push_back({prefix + stage + ".bias", {1, 1, channels}, Kind::vector});
    }
    for (const char* stage : {"conv.3", "conv.6"}) {
        specs.push_back({prefix + stage + ".weight", {1, 1, channels, channels}, Kind::vector});
        specs.push_back({prefix + stage + ".bias", {1, 1, channels}, Kind::vector});
    }
}

void norm(std::vector<TensorSpec>& specs, const std::string& name, int64_t width)
{
    specs.push_back({name + ".weight", {width}, Kind::vector});
    specs.push_back({name + ".bias", {width}, Kind::vector});
}

void conformerLayer(std::vector<TensorSpec>& specs, const ParakeetHyperParameters& p, int layer)
{
    const int64_t s = p.audioState;
    const std::string prefix = "encoder.layers." + std::to_string(layer) + ".";
    for (const char* half : {"1", "2"}) {
        norm(specs, prefix + "norm_feed_forward" + half, s);
        // The first matrix widens the state four times and the second brings it back, so a width
        // of 1024 passes through 4096.
        specs.push_back({prefix + "feed_forward" + half + ".linear1.weight", {s, 4 * s}, Kind::matrix});
        specs.push_back({prefix + "feed_forward" + half + ".linear2.weight", {4 * s, s}, Kind::matrix});
    }
    norm(specs, prefix + "norm_conv", s);
    // This doubles the width while the depthwise step below works on s channels again, so the step
    // between them has to halve it, as a gated linear unit does.
    specs.push_back({prefix + "conv.pointwise_conv1.weight", {s, 2 * s}, Kind::matrix});
    // One kernel of convKernel taps per channel, with no mixing between channels; the pointwise
    // matrices do the mixing.
    specs.push_back({prefix + "conv.depthwise_conv.weight", {p.convKernel, s}, Kind::vector});
    norm(specs, prefix + "conv.batch_norm", s);
    // The stored mean and variance stand in for batch statistics, so a result does not depend on
    // what else is being processed.
    specs.push_back({prefix + "conv.batch_norm.running_mean", {s}, Kind::vector});
    specs.push_back({prefix + "conv.batch_norm.running_var", {s}, Kind::vector});
    specs.push_back({prefix + "conv.pointwise_conv2.weight", {s, s}, Kind::matrix});
    norm(specs, prefix + "norm_self_att", s);
    // The two biases hold a vector of headDim values for each head.
    specs.push_back({prefix + "self_attn.pos_bias_u", {p.headDim(), p.audioHeads}, Kind::vector});
    specs.push_back({prefix + "self_attn.pos_bias_v", {p.headDim(), p.audioHeads}, Kind::vector});
    // These projections are listed without a bias, like the feed-forward matrices above.
    for (const char* projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
        specs.push_back({prefix + "self_attn." + projection + ".weight", {s, s}, Kind::matrix});
    norm(specs, prefix + "norm_out", s);
}

std::vector<TensorSpec> encoderTensors(const ParakeetHyperParameters& p)
{
    std::vector<TensorSpec> specs;
    subsampling(specs, p);
    for (int layer = 0; layer < p.audioLayers; ++layer)
        conformerLayer(specs, p, layer);
    return specs;
}

// The prediction network and the joint's prediction projection, which runs once per emitted token.
std::vector<TensorSpec> decoderTensors(const ParakeetHyperParameters& p)
{
    const int64_t d = p.predictionDim;
    // The extra row is the blank, whose id is vocabularySize; the decoder's range check on targets
    // admits it for that reason.
    std::vector<TensorSpec> specs{{"decoder.prediction.embed.weight", {d, int64_t(p.vocabularySize) + 1}, Kind::table}};
    for (int layer = 0; layer < p.predictionLayers; ++layer) {
        const std::string prefix = "decoder.prediction.dec_rnn.lstm.";
        const std::string index = std::to_string(layer);
        // Both matrices give 4 * d values, the four gates in one block that lstmLayer() cuts apart
        // by offset. The input width is d for the first layer too, because the embedding has that
        // width.
        specs.push_back({prefix + "weight_ih_l" + index, {d, 4 * d}, Kind::matrix});
        specs.push_back({prefix + "weight_hh_l" + index, {d, 4 * d}, Kind::matrix});
        // A single bias per layer, which lstmLayer() adds to the hidden state's product.
        specs.push_back({prefix + "bias_h_l" + index, {4 * d}, Kind::vector});
    }
    specs.push_back({"joint.pred.weight", {d, d}, Kind::matrix});
    specs.push_back({"joint.pred.bias", {d}, Kind::vector});
    return specs;
}

std::vector<TensorSpec> jointTensors(const ParakeetHyperParameters& p)
{
    const int64_t d = p.predictionDim;
    // Brings an encoder step to width d, the width that joint.pred in the decoder family already
    // gives its output, so the two can be combined.
    return {{"joint.enc.weight", {p.audioState, d}, Kind::matrix},
            {"joint.enc.bias", {d}, Kind::vector},
            {"joint.joint_net.2.weight", {d, p.jointOutputs()}, Kind::matrix},
            {"joint.joint_net.2.bias", {p.jointOutputs()}, Kind::vector}};
}

}

// Must list the same families as the branches of description() and tensors().
bool knows(const std::string& family)
{
    return family == preprocessor || family == encoder || family == decoder || family == joint;
}

ModelDescription description(const std::string& family, const ParakeetHyperParameters& p)
{
    const int64_t state = p.audioState;
    const int64_t units = p.predictionDim;
    // The memory order equals the {units, layers} tensors of the decoder's graph, so states can be
    // copied without rearranging.
    const std::vector<int64_t> lstm{p.predictionLayers, 1, units};
    ModelDescription d;
    d.family = family;
    if (family == preprocessor) {
        d.inputs = {feature("audio_signal", ElementType::float32, {1, any}), feature("audio_length", ElementType::int32, {1})};
        d.outputs = {feature("mel", ElementType::float32, {1, p.melCount, any}), feature("mel_length", ElementType::int32, {1})};
    } else if (family == encoder) {
        // Names and shapes repeat the preprocessor's outputs, so its results can be passed on as
        // they are. The encoder reads these by position: mel first, then its length.
        d.inputs = {feature("mel", ElementType::float32, {1, p.melCount, any}), feature("mel_length", ElementType::int32, {1})};
        d.outputs = {feature("encoder", ElementType::float32, {1, state, any}),
                     feature("encoder_length", ElementType::int32, {1})};
    } else if (family == decoder) {
        // The decoder's Input and Output enums index these lists, so a change of order here has to
        // be made there as well.
        d.inputs = {feature("targets", ElementType::int32, {1, 1}), feature("target_length", ElementType::int32, {1}),
                    feature("h_in", ElementType::float32, lstm), feature("c_in", ElementType::float32, lstm)};
        d.outputs = {feature("decoder", ElementType::float32, {1, units, 1}), feature("h_out", ElementType::float32, lstm),
                     feature("c_out", ElementType::float32, lstm)};
    } else if (family == joint) {
        d.inputs = {feature("encoder_step", ElementType::float32, {1, state, 1}),
                    feature("decoder_step", ElementType::float32, {1, units, 1})};
        d.outputs = {feature("token_id", ElementType::int32, {1, 1, 1}), feature("token_prob", ElementType::float32, {1, 1, 1}),
                     feature("duration", ElementType::int32, {1, 1, 1})};
    }
    return d;
}

std::vector<TensorSpec> tensors(const std::string& family, const ParakeetHyperParameters& p, int64_t windowLength)
{
    std::vector<TensorSpec> specs;
    // windowLength matters to the preprocessor alone; the other families ignore it.
    if (family == preprocessor)
        specs = {{melFiltersTensor, {p.fftBins(), p.melCount}, Kind::vector}, {windowTensor, {windowLength}, Kind::vector}};
    else if (family == encoder)
        specs = encoderTensors(p);
    else if (family == decoder)
        specs = decoderTensors(p);
    else if (family == joint)
        specs = jointTensors(p);
    // ggml does not tell trailing extents of 1 from absent ones, so they are dropped to give each
    // shape one form. With a single attention head, {headDim, 1} becomes {headDim}; inner ones, as
    // in {3, 3, 1, 256}, stay, and at least one extent is kept.
    for (TensorSpec& spec : specs)
        while (spec.ne.size() > 1 && spec.ne.back() == 1)
            spec.ne.pop_back();
    return specs;
}

}
