/*
 * Walks the tensor names of the Kokoro model part by part and compares each tensor with the shape
 * its hyperparameters imply. Sizes that no parameter gives are read from a convolution's weight
 * and carried on as the input width of what follows, so the order of checks within a part matters.
 * The small helpers expand a layer into its weight and bias names and end in expect(). Failures go
 * to m_error, which keeps the first one and turns later expectations into no-ops until run()
 * returns it.
 */
#include "KokoroWeightCheck.h"

#include "KokoroHarmonicSource.h"
#include "KokoroModelWriter.h"

#include <ggml.h>

#include <algorithm>

namespace mlrt {

namespace {

const std::string generatorPrefix = "decoder.generator.";
// The generator's noise branch: kernel 7 before the last stage, 11 at it.
constexpr int64_t noiseKernel = 7;
constexpr int64_t lastNoiseKernel = 11;
// The decoder's pitch and energy convolutions halve the curves' rate: width 3, stride 2.
constexpr int64_t curveConvolutionWidth = 3;

// Free sizes are spelled out, so {-1, 128} reads "[any, 128]" in a message.
std::string shapeText(const std::vector<int64_t>& shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + (shape[i] < 0 ? std::string("any") : std::to_string(shape[i]));
    return text + "]";
}

// A tensor's shape in the checkpoint's order, as many dimensions as expected (ggml keeps four).
std::vector<int64_t> checkpointShape(const ggml_tensor* tensor, size_t rank)
{
    std::vector<int64_t> shape;
    // ggml lists the innermost dimension first and the checkpoint lists it last, so the sizes are
    // read backwards: ne of 128, 178 with rank 2 becomes [178, 128]. Dimensions ggml does not keep
    // count as 1.
    for (size_t i = rank; i-- > 0;)
        shape.push_back(i < GGML_MAX_DIMS ? tensor->ne[i] : 1);
    return shape;
}

}

KokoroWeightCheck::KokoroWeightCheck(const Weights& weights, const KokoroHyperParameters& parameters,
                                     const KokoroGeneratorParameters& generator)
    : m_weights(weights), m_parameters(parameters), m_generator(generator)
{
}

Status KokoroWeightCheck::run()
{
    // Clears the result of an earlier run, which would otherwise silence every expectation of this
    // one.
    m_error.reset();
    textSide();
    prosody();
    decoder();
    generator();
    if (m_error)
        return *m_error;
    return {};
}

void KokoroWeightCheck::textSide()
{
    const KokoroHyperParameters& p = m_parameters;
    expect("bert.embeddings.word_embeddings.weight", {p.tokens, p.embedding});
    expect("bert.embeddings.position_embeddings.weight", {p.positions, p.embedding});
    // The number of types is left open because the text encoder reads only the first row.
    expect("bert.embeddings.token_type_embeddings.weight", {-1, p.embedding});
    norm("bert.embeddings.LayerNorm.weight", "bert.embeddings.LayerNorm.bias", p.embedding);
    linear("bert.encoder.embedding_hidden_mapping_in", p.embedding, p.textState);
    const std::string layer = KokoroModelWriter::sharedTextLayer;
    for (const char* projection : {"query", "key", "value", "dense"})
        linear(layer + "attention." + projection, p.textState, p.textState);
    norm(layer + "attention.LayerNorm.weight", layer + "attention.LayerNorm.bias", p.textState);
    linear(layer + "ffn", p.textState, p.textFeedForward);
    linear(layer + "ffn_output", p.textFeedForward, p.textState);
    norm(layer + "full_layer_layer_norm.weight", layer + "full_layer_layer_norm.bias", p.textState);
    linear("bert_encoder", p.textState, p.hidden);
    // Recurrent and style layers alternate under one numbering: l = 2 covers lstms.4 and
    // lstms.5.fc. Each direction of the LSTM has half the hidden size, so the two together give
    // hidden values again.
    for (int64_t l = 0; l < p.durationLayers; ++l) {
        lstm("predictor.text_encoder.lstms." + std::to_string(2 * l), p.hidden + p.style, p.hidden / 2);
        linear("predictor.text_encoder.lstms." + std::to_string(2 * l + 1) + ".fc", p.style, 2 * p.hidden);
    }
    lstm("predictor.lstm", p.hidden + p.style, p.hidden / 2);
    linear("predictor.duration_proj.linear_layer", p.hidden, p.maxDuration);
}

void KokoroWeightCheck::prosody()
{
    const KokoroHyperParameters& p = m_parameters;
    lstm("predictor.shared", p.hidden + p.style, p.hidden / 2);
    // The two branches have the same structure, each ending in a single output channel. Their
    // channel count comes from the blocks found in the file.
    for (const std::string branch : {"F0", "N"}) {
        const int64_t channels = residualBlocks("predictor." + branch + ".", p.hidden, 0);
        conv("predictor." + branch + "_proj", channels, 1, -1);
    }
}

void KokoroWeightCheck::decoder()
{
    const KokoroHyperParameters& p = m_parameters;
    for (const char* curve : {"decoder.F0_conv", "decoder.N_conv"})
        conv(curve, 1, 1, curveConvolutionWidth);
    // This width is taken from the file, so the check below really tests the input channels, the
    // odd width and the bias. It is needed again for the decode blocks.
    const int64_t residual = convolutionOutputs("decoder.asr_res.0");
    conv("decoder.asr_res.0", p.hidden, residual, -1);
    int upsamples = 0;
    // The 2 extra channels stand for the two curves, whose convolutions above each give one
    // channel.
    const int64_t width = residualBlock("decoder.encode", p.hidden + 2, upsamples);
    if (upsamples != 0)
        fail("The Kokoro model's decoder.encode block must not change the frame rate");
    const int64_t out = residualBlocks("decoder.decode.", width, residual + 2);
    // Skipped after a failure, when the channel count may be 0 or incomplete and the comparison
    // would mean nothing.
    if (!m_error && out != m_generator.initialChannels)
        fail("The Kokoro model's decoder gives " + std::to_string(out) + " channels where its generator takes "
             + std::to_string(m_generator.initialChannels));
}

void KokoroWeightCheck::generator()
{
    const KokoroGeneratorParameters& g = m_generator;
    // Two values for each of fftSize / 2 + 1 frequency bins: a size of 20 gives 22.
    const int64_t spectrum = g.fftSize + 2;
    linear(generatorPrefix + "m_source.l_linear", KokoroHarmonicSource::harmonics, 1);
    const size_t stages = g.upsampleRates.size();
    const auto kernels = int64_t(g.residualKernels.size());
    for (size_t i = 0; i < stages; ++i) {
        const std::string stage = std::to_string(i);
        const bool last = i + 1 == stages;
        // The input channels halve from stage to stage: 512 initial channels give 512, then 256.
        const int64_t in = g.initialChannels >> i;
        const int64_t channels = g.channels(i);
        // A transposed convolution stores its input channels before its output channels, the
        // reverse of what conv() expects.
        expect(generatorPrefix + "ups." + stage + ".weight", {in, channels, g.upsampleKernels[i]});
        expect(generatorPrefix + "ups." + stage + ".bias", {channels});
        int64_t stride = 1;
        // The noise branch has to come down to this stage's rate, so its stride is the product of
        // the later upsampling rates. With rates 10 and 6, stage 0 has stride 6 and kernel 12,
        // while the last stage has stride 1 and kernel 1.
        for (size_t later = i + 1; later < stages; ++later)
            stride *= g.upsampleRates[later];
        conv(generatorPrefix + "noise_convs." + stage, spectrum, channels, last ? 1 : 2 * stride);
        generatorBlock(generatorPrefix + "noise_res." + stage, channels, last ? lastNoiseKernel : noiseKernel);
        // The blocks are numbered straight through the stages: with 3 kernels, stage 1 owns
        // resblocks 3 to 5.
        for (int64_t j = 0; j < kernels; ++j)
            generatorBlock(generatorPrefix + "resblocks." + std::to_string(int64_t(i) * kernels + j), channels,
                           g.residualKernels[size_t(j)]);
    }
    conv(generatorPrefix + "conv_post", g.channels(stages - 1), spectrum, -1);
}

void KokoroWeightCheck::expect(const std::string& name, const std::vector<int64_t>& shape)
{
    if (m_error)
        return;
    const ggml_tensor* tensor = m_weights.get(name);
    if (!tensor) {
        fail("The Kokoro model has no weight " + name);
        return;
    }
    // The graphs' own kernels read every weight as 32-bit floats.
    if (tensor->type != GGML_TYPE_F32) {
        fail("The Kokoro model's weight " + name + " is not stored as 32-bit floats");
        return;
    }
    // The larger of the two ranks is used. A tensor with extra dimensions then shows them and
    // fails, while sizes of 1 that ggml_n_dims drops are restored, as for the {1, channels, 1}
    // alphas.
    const std::vector<int64_t> found = checkpointShape(tensor, std::max<size_t>(shape.size(), size_t(ggml_n_dims(tensor))));
    bool matches = found.size() == shape.size();
    for (size_t i = 0; matches && i < shape.size(); ++i)
        matches = shape[i] < 0 || shape[i] == found[i];
    if (!matches)
        fail("The Kokoro model's weight " + name + " is " + shapeText(found) + ", expected " + shapeText(shape));
}

int64_t KokoroWeightCheck::convolutionOutputs(const std::string& name)
{
    const ggml_tensor* tensor = m_weights.get(name + ".weight");
    if (!tensor) {
        fail("The Kokoro model has no weight " + name + ".weight");
        return 0;
    }
    // The third ggml dimension of a convolution weight is the checkpoint's first, its output
    // channels.
    return tensor->ne[2];
}

void KokoroWeightCheck::fail(const std::string& message)
{
    // Later failures often follow from the first, so they do not replace it.
    if (!m_error)
        m_error = Error{Error::Code::invalidModel, message};
}

// The checkpoint stores the output size first.
void KokoroWeightCheck::linear(const std::string& name, int64_t in, int64_t out)
{
    expect(name + ".weight", {out, in});
    expect(name + ".bias", {out});
}

void KokoroWeightCheck::norm(const std::string& weight, const std::string& bias, int64_t channels)
{
    expect(weight, {channels});
    expect(bias, {channels});
}

// The weights of the four gates are stacked in one tensor, hence 4 * state rows: a state of 256
// gives 1024. Both directions must be present.
void KokoroWeightCheck::lstm(const std::string& name, int64_t in, int64_t state)
{
    for (const std::string direction : {"_l0", "_l0_reverse"}) {
        expect(name + ".weight_ih" + direction, {4 * state, in});
        expect(name + ".weight_hh" + direction, {4 * state, state});
        expect(name + ".bias_ih" + direction, {4 * state});
        expect(name + ".bias_hh" + direction, {4 * state});
    }
}

void KokoroWeightCheck::conv(const std::string& name, int64_t in, int64_t out, int64_t width)
{
    expect(name + ".weight", {out, in, width});
    expect(name + ".bias", {out});
    // The error test comes first because the weight is dereferenced here, and only a passed
    // expectation guarantees that it exists. A width of 5 padded by 2 on each side keeps the
    // length, while 4 padded by 2 adds a step.
    if (!m_error && width < 0 && m_weights.get(name + ".weight")->ne[0] % 2 == 0)
        fail("The Kokoro model's weight " + name + ".weight has an even width where the graph needs an odd one");
}

void KokoroWeightCheck::adaIn(const std::string& name, int64_t channels)
{
    // The style is projected to two values per channel. The norm's own weight and bias are
    // optional, but if one exists the other is required.
    linear(name + ".fc", m_parameters.style, 2 * channels);
    // A norm trained without affine parameters has none.
    if (exists(name + ".norm.weight") || exists(name + ".norm.bias"))
        norm(name + ".norm.weight", name + ".norm.bias", channels);
}

int64_t KokoroWeightCheck::residualBlock(const std::string& name, int64_t in, int& upsamples)
{
    // A missing conv1 gives 0 here and records the failure, so the expectations built on that 0
    // are not evaluated.
    const int64_t out = convolutionOutputs(name + ".conv1");
    adaIn(name + ".norm1", in);
    // Either pool tensor marks the block as an upsampling one and makes both mandatory. The weight
    // has one kernel of width 3 per channel, without mixing channels.
    if (exists(name + ".pool.weight") || exists(name + ".pool.bias")) {
        ++upsamples;
        expect(name + ".pool.weight", {in, 1, 3});
        expect(name + ".pool.bias", {in});
    }
    conv(name + ".conv1", in, out, -1);
    adaIn(name + ".norm2", out);
    conv(name + ".conv2", out, out, -1);
    // The shortcut needs a projection when the channel count changes. With equal counts it is
    // optional, but is still checked if the file has it.
    if (in != out || exists(name + ".conv1x1.weight"))
        expect(name + ".conv1x1.weight", {out, in, 1});
    return out;
}

int64_t KokoroWeightCheck::residualBlocks(const std::string& prefix, int64_t in, int64_t joinedExtra)
{
    // Any one of these tensors counts as a block, so a block that lacks some of them is reported
    // as incomplete instead of quietly ending the sequence.
    auto present = [&](const std::string& block) {
        for (const char* part : {".conv1.weight", ".conv2.weight", ".norm1.fc.weight", ".norm2.fc.weight"})
            if (exists(block + part))
                return true;
        return false;
    };
    int upsamples = 0;
    int64_t channels = in;
    // The joined channels are added to the input of each block up to and including the one that
    // upsamples, as the argument is evaluated before the call raises the count. Blocks after it
    // take the previous output alone.
    for (int b = 0; !m_error && present(prefix + std::to_string(b)); ++b)
        channels = residualBlock(prefix + std::to_string(b), channels + (upsamples == 0 ? joinedExtra : 0), upsamples);
    if (upsamples != 1)
        fail("The Kokoro model's " + prefix + "* blocks double the frame rate " + std::to_string(upsamples) + " times, not once");
    return channels;
}

void KokoroWeightCheck::generatorBlock(const std::string& name, int64_t channels, int64_t kernel)
{
    // Each dilation has two halves, numbered like convs1.0 and convs2.0, and each half has its own
    // style norm, convolution and per-channel alpha.
    for (int l = 0; l < KokoroGeneratorParameters::dilationsPerBlock; ++l) {
        const std::string layer = std::to_string(l);
        for (const char* half : {"1.", "2."}) {
            adaIn(name + ".adain" + half + layer, channels);
            conv(name + ".convs" + half + layer, channels, channels, kernel);
            expect(name + ".alpha" + half + layer, {1, channels, 1});
        }
    }
}

}
