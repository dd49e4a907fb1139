/*
 * Makes one voice print per local speaker by running the embedding model repeatedly on the same
 * waveform with a different mask. extractEmbeddings fills the waveform array once, then rewrites
 * one mask array before each run. The arrays belong to the call and not to the object, so calls on
 * different threads share no buffers.
 */
#include "EmbeddingExtractor.h"

#include "ModelError.h"

#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace marlowave {

EmbeddingExtractor::EmbeddingExtractor(mlrt::Model model) : m_wespeakerModel(std::move(model))
{
    m_logger.info("EmbeddingExtractor ready with ANE memory optimizer");
}

Result<std::vector<std::vector<float>>> EmbeddingExtractor::extractEmbeddings(std::span<const float> audio,
                                                                              const std::vector<std::vector<float>>& masks,
                                                                              float minActivity,
                                                                              const mlrt::PredictionOptions& options) const
{
    std::vector<std::vector<float>> embeddings;
    // Must come before the mask array is made, which takes its width from the first mask.
    if (masks.empty())
        return embeddings;
    auto waveform = m_memoryOptimizer.createAlignedArray({waveformRows, waveformSamples}, mlrt::ElementType::float32);
    if (!waveform)
        return waveform.error();
    auto mask = m_memoryOptimizer.createAlignedArray({waveformRows, std::int64_t(masks.front().size())},
                                                     mlrt::ElementType::float32);
    if (!mask)
        return mask.error();
    // Only row 0 carries audio; rows 1 and 2 stay silent with empty masks.
    m_memoryOptimizer.copySamples(audio.first(std::min(audio.size(), size_t(waveformSamples))), waveform.value(), 0);
    embeddings.reserve(masks.size());
    for (size_t i = 0; i < masks.size(); ++i) {
        const float activity = std::accumulate(masks[i].begin(), masks[i].end(), 0.0f);
        // A sum equal to the minimum still runs the model. With a minimum of 10, ten frames at 0.9
        // sum to 9 and get zeros. The zero print holds the speaker's place, as callers look prints
        // up by mask index.
        if (minActivity > activity) {
            embeddings.emplace_back(size_t(embeddingSize), 0.0f);
            continue;
        }
        // The array still holds the previous speaker's mask, so it must be rewritten before the
        // model runs.
        writeMaskRow(masks, i, mask.value());
        auto embedding = embed(waveform.value(), mask.value(), options);
        if (!embedding)
            return embedding.error();
        embeddings.push_back(std::move(embedding.value()));
    }
    return embeddings;
}

Result<std::vector<float>> EmbeddingExtractor::embed(const mlrt::MultiArray& waveform, const mlrt::MultiArray& mask,
                                                     const mlrt::PredictionOptions& options) const
{
    const ZeroCopyDiarizerFeatureProvider inputs({{"waveform", mlrt::FeatureValue(waveform)}, {"mask", mlrt::FeatureValue(mask)}});
    auto predicted = m_wespeakerModel.predict(inputs, options);
    if (!predicted)
        return fromModelError(predicted.error());
    const auto output = predicted.value().multiArray("embedding");
    // A missing or short output gives a zero print, not an error, so the remaining speakers are
    // still processed.
    if (!output || output->count() < embeddingSize)
        return std::vector<float>(size_t(embeddingSize), 0.0f);
    // Row 0 is the one that was given audio and a mask.
    return readEmbeddingRow(*output, 0);
}

void EmbeddingExtractor::writeMaskRow(const std::vector<std::vector<float>>& masks, size_t index,
                                      const mlrt::MultiArray& maskArray)
{
    // Clears all rows, so nothing of an earlier mask remains and rows 1 and 2 stay empty.
    maskArray.fill(0);
    const std::vector<float>& row = masks[index];
    // The limit is the whole array, not one row; it is the equal length of the masks that keeps
    // the values inside row 0.
    const size_t n = std::min(row.size(), size_t(maskArray.count()));
    for (size_t f = 0; f < n; ++f)
        maskArray.setValue(std::int64_t(f), row[f]);
}

std::vector<float> EmbeddingExtractor::readEmbeddingRow(const mlrt::MultiArray& output, std::int64_t row) const
{
    std::vector<float> embedding(static_cast<size_t>(embeddingSize), 0.0f);
    auto view = m_memoryOptimizer.createZeroCopyView(output, {embeddingSize}, row * embeddingSize);
    const mlrt::MultiArray& source = view ? view.value() : output;
    // A view already begins at the row, so reading starts at 0. Without one, the same place is
    // reached in the full output: row 1 starts at value 256.
    const std::int64_t offset = view ? 0 : row * embeddingSize;
    // Stops at the end of the source, so values the output lacks stay zero.
    for (std::int64_t i = 0; i < embeddingSize && offset + i < source.count(); ++i)
        embedding[size_t(i)] = float(source.value(offset + i));
    return embedding;
}

}
