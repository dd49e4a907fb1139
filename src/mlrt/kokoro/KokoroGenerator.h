#pragma once

#include "KokoroGeneratorParameters.h"
#include "KokoroHarmonicSource.h"
#include "KokoroInverseStft.h"

#include "mlrt/Result.h"
#include "mlrt/Weights.h"

#include <ggml.h>

#include <string>
#include <vector>

namespace mlrt {

// The speech decoder's last stage, "decoder.generator.*": from the decoder's features at the pitch
// curve's rate to audio. The harmonic source's noise and phases are inputs, so a caller chooses
// between repeatable output and a sampled voice. Graphs built here must not outlive it.
class KokoroGenerator {
public:
    explicit KokoroGenerator(KokoroGeneratorParameters parameters);

    // x [initial channels, points], style [style] (the voice row's acoustic half), f0 [points] in Hz,
    // phases [9] in radians, noise [9, samples] or nullptr: audio [points * upsampleScale()].
    Result<ggml_tensor*> apply(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style, ggml_tensor* f0,
                               ggml_tensor* phases, ggml_tensor* noise) const;
    const KokoroGeneratorParameters& parameters() const { return m_parameters; }

private:
    ggml_tensor* residualBlock(ggml_context* ctx, const Weights& weights, ggml_tensor* x, ggml_tensor* style,
                               const std::string& name, int64_t kernel, const int64_t* dilations) const;

    KokoroGeneratorParameters m_parameters;
    KokoroHarmonicSource m_source;
    KokoroInverseStft m_inverse;
};

}
