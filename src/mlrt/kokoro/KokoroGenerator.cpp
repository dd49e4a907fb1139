/*
 * Builds the ggml graph that turns decoder features into audio. The pitch curve first becomes a
 * harmonic spectrum; each stage then upsamples x, brings that spectrum to the same frame count
 * with a strided convolution, adds the two and averages several residual blocks over the sum. A
 * last convolution yields magnitudes and phases for the inverse STFT. Weight names are assembled
 * from stage, block and layer numbers, so loop order and names must change together.
 */
#include "KokoroGenerator.h"

#include "KokoroConvolutions.h"
#include "KokoroLayers.h"
#include "KokoroStyledSnake.h"

namespace mlrt {

namespace {

const std::string prefix = "decoder.generator.";
constexpr float upsampleSlope = 0.1f;
constexpr float postSlope = 0.01f;
// The noise branch's residual blocks: kernel 7 before the last stage, 11 at it, these dilations.
constexpr int64_t noiseDilations[] = {1, 3, 5};
constexpr int64_t noiseKernel = 7;
constexpr int64_t lastNoiseKernel = 11;

// A residual layer's "adain<half>" and "alpha<half>" applied to x [channels, time], padded for the
// convolution after them.
ggml_tensor* styledSnake(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style, const std::string& name,
                         const std::string& half, int64_t padding)
{
    // Name "decoder.generator.resblocks.3" with half "1.0" reads the tensors under
    // "decoder.generator.resblocks.3.adain1.0" and "decoder.generator.resblocks.3.alpha1.0".
    const std::string norm = name + ".adain" + half;
    return KokoroStyledSnake::apply(ctx, x, KokoroLayers::linear(ctx, weights, style, norm + ".fc"), weights.get(norm + ".norm.weight"),
                                    weights.get(norm + ".norm.bias"), weights.get(name + ".alpha" + half), padding);
}

// The first frame mirrored in front: x[1], x[0], x[1], ...
ggml_tensor* reflectedByOne(ggml_context* ctx, ggml_tensor* x)
{
    // The view starts one frame in, at x[1], so x needs at least two frames.
    return ggml_concat(ctx, ggml_view_2d(ctx, x, x->ne[0], 1, x->nb[1], x->nb[1]), x, 1);
}

Error misaligned(size_t stage, int64_t expected, int64_t found)
{
    return Error{Error::Code::invalidModel, "Kokoro generator stage " + std::to_string(stage) + " gives " + std::to_string(found)
                                                + " frames where its source has " + std::to_string(expected)};
}

}

// The header declares m_parameters first, so it is ready when m_source and m_inverse are built;
// they must read it and not the parameter, which has been moved from.
KokoroGenerator::KokoroGenerator(KokoroGeneratorParameters parameters)
    : m_parameters(std::move(parameters)),
      m_source(m_parameters.upsampleScale(), m_parameters.fftSize, m_parameters.hop),
      m_inverse(m_parameters.fftSize, m_parameters.hop)
{
}

ggml_tensor* KokoroGenerator::residualBlock(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style,
                                            const std::string& name, int64_t kernel, const int64_t* dilations) const
{
    for (int l = 0; l < KokoroGeneratorParameters::dilationsPerBlock; ++l) {
        const std::string layer = std::to_string(l);
        const auto dilation = int(dilations[l]);
        // The padding keeps the length, which the residual connection to x relies on: kernel 7
        // with dilation 3 needs 3 * 6 / 2 = 9 frames a side.
        ggml_tensor* t = styledSnake(ctx, weights, x, style, name, "1." + layer, dilation * (kernel - 1) / 2);
        t = KokoroConvolutions::paddedConv1d(ctx, weights, t, name + ".convs1." + layer, dilation);
        t = styledSnake(ctx, weights, t, style, name, "2." + layer, (kernel - 1) / 2);
        x = KokoroConvolutions::paddedConv1d(ctx, weights, t, name + ".convs2." + layer, 1, x);
    }
    return x;
}

Result<ggml_tensor*> KokoroGenerator::apply(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style,
                                            ggml_tensor* f0, ggml_tensor* phases, ggml_tensor* noise) const
{
    const KokoroGeneratorParameters& p = m_parameters;
    ggml_tensor* harmonics = m_source.apply(ctx, f0, phases, noise, weights.get(prefix + "m_source.l_linear.weight"),
                                            weights.get(prefix + "m_source.l_linear.bias"));
    const size_t stages = p.upsampleRates.size();
    const auto kernels = int64_t(p.residualKernels.size());
    for (size_t i = 0; i < stages; ++i) {
        const std::string stage = std::to_string(i);
        const bool last = i + 1 == stages;
        // The spectrum is already at the last stage's rate, so earlier stages stride over the
        // rates still to come: with rates 10 and 6, stage 0 gets stride 6 and padding 7 / 2 = 3,
        // stage 1 stride 1 and padding 0.
        int64_t stride = 1;
        for (size_t later = i + 1; later < stages; ++later)
            stride *= p.upsampleRates[later];
        ggml_tensor* source = KokoroLayers::conv1d(ctx, weights, harmonics, prefix + "noise_convs." + stage, int(stride),
                                                   last ? 0 : int(stride + 1) / 2);
        source = residualBlock(ctx, weights, source, style, prefix + "noise_res." + stage, last ? lastNoiseKernel : noiseKernel,
                               noiseDilations);
        x = ggml_leaky_relu(ctx, x, upsampleSlope, false);
        const int64_t rate = p.upsampleRates[i];
        x = KokoroConvolutions::transposedConv1d(ctx, weights, x, prefix + "ups." + stage, int(rate),
                                                 int(p.upsampleKernels[i] - rate) / 2);
        // The centred spectrum has one frame more than the features: 100 points at rates 10 and 6
        // give 6000 frames against 6001.
        if (last)
            x = reflectedByOne(ctx, x);
        // ggml_add aborts on shapes it cannot broadcast, so a mismatch is returned as an error
        // before it.
        if (x->ne[1] != source->ne[1])
            return misaligned(i, source->ne[1], x->ne[1]);
        x = ggml_add(ctx, x, source);
        ggml_tensor* sum = nullptr;
        // Blocks are numbered through the stages: with three kernels, stage 1 owns resblocks 3 to
        // 5. They all read the same x and are averaged, not chained.
        for (int64_t j = 0; j < kernels; ++j) {
            ggml_tensor* y = residualBlock(ctx, weights, x, style, prefix + "resblocks." + std::to_string(int64_t(i) * kernels + j),
                                           p.residualKernels[size_t(j)],
                                           &p.residualDilations[size_t(j) * KokoroGeneratorParameters::dilationsPerBlock]);
            sum = sum ? ggml_add(ctx, sum, y) : y;
        }
        x = ggml_scale(ctx, sum, 1.0f / float(kernels));
    }
    x = ggml_leaky_relu(ctx, x, postSlope, false);
    const auto postPadding = int(weights.get(prefix + "conv_post.weight")->ne[0] - 1) / 2;
    x = KokoroLayers::conv1d(ctx, weights, x, prefix + "conv_post", 1, postPadding);
    const int64_t bins = m_inverse.bins();
    // The first rows are log magnitudes, which exp makes positive; the sine bounds the phases to
    // [-1, 1] radians. ggml_cont packs each view, whose columns are a full x column apart.
    ggml_tensor* magnitude = ggml_exp(ctx, ggml_cont(ctx, ggml_view_2d(ctx, x, bins, x->ne[1], x->nb[1], 0)));
    ggml_tensor* phase = ggml_sin(ctx, ggml_cont(ctx, ggml_view_2d(ctx, x, bins, x->ne[1], x->nb[1], size_t(bins) * sizeof(float))));
    return m_inverse.apply(ctx, magnitude, phase);
}

}
