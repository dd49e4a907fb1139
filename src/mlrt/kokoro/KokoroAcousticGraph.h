#pragma once

#include "KokoroGenerator.h"
#include "KokoroHyperParameters.h"

#include "mlrt/GraphMemory.h"
#include "mlrt/Result.h"
#include "mlrt/Weights.h"
#include "mlrt/WorkspacePool.h"

#include <memory>
#include <vector>

namespace mlrt {

// The acoustic half of Kokoro: from the tokens, the text graph's duration features and the whole-frame
// durations to audio, through the prosody curves, the decoder and its generator. Built for the real
// frame count of each request, because the instance norms would average padding in.
class KokoroAcousticGraph {
public:
    KokoroAcousticGraph(KokoroHyperParameters parameters, KokoroGeneratorParameters generator, std::shared_ptr<Weights> weights,
                        int threads);

    // ids [tokens], all real; durationFeatures: the text graph's features for these ids and the voice's
    // prosody half ([tokens][hidden + style]); frames [tokens], each at least 1; voice: a whole voice row
    // (the acoustic half first); phases [9] in radians; noise [9, samples] of unit variance, or empty for
    // none. Gives frames * samplesPerFrame() samples.
    Result<std::vector<float>> audio(const std::vector<int32_t>& ids, const std::vector<float>& durationFeatures,
                                     const std::vector<int32_t>& frames, const std::vector<float>& voice,
                                     const std::vector<float>& phases, const std::vector<float>& noise) const;
    int64_t samplesPerFrame() const { return 2 * m_generator.parameters().upsampleScale(); }

private:
    KokoroHyperParameters m_parameters;
    KokoroGenerator m_generator;
    std::shared_ptr<Weights> m_weights;
    // Each request's graph has its own shape; its memory stays for the next request.
    mutable WorkspacePool<GraphMemory> m_memory;
};

}
