#pragma once

#include "marlowave/ANEMemoryOptimizer.h"
#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <mlrt/Model.h>

#include <cstdint>
#include <span>
#include <vector>

namespace marlowave {

// Runs the speaker-embedding model once per local speaker of a chunk: the chunk's audio with that
// speaker's frame mask gives a 256-value voice print, not normalised.
class EmbeddingExtractor {
public:
    static constexpr std::int64_t embeddingSize = 256;
    static constexpr std::int64_t waveformRows = 3;
    static constexpr std::int64_t waveformSamples = 160000;

    explicit EmbeddingExtractor(mlrt::Model model);

    // One print per mask, in mask order; a mask whose sum is below minActivity gets zeros without a
    // model run. Masks share the first mask's length. A model failure fails the whole call. Safe to call
    // from several threads at once.
    Result<std::vector<std::vector<float>>> extractEmbeddings(std::span<const float> audio,
                                                              const std::vector<std::vector<float>>& masks, float minActivity,
                                                              const mlrt::PredictionOptions& options = {}) const;

    // Clears the mask array and writes mask `index` into its first row.
    static void writeMaskRow(const std::vector<std::vector<float>>& masks, size_t index, const mlrt::MultiArray& maskArray);
    // The 256 values of one row of the model's output.
    std::vector<float> readEmbeddingRow(const mlrt::MultiArray& output, std::int64_t row) const;

private:
    Result<std::vector<float>> embed(const mlrt::MultiArray& waveform, const mlrt::MultiArray& mask,
                                     const mlrt::PredictionOptions& options) const;

    mlrt::Model m_wespeakerModel;
    AppLogger m_logger{"EmbeddingExtractor"};
    ANEMemoryOptimizer m_memoryOptimizer;
};

}
