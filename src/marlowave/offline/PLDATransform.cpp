/*
 * Projects speaker embeddings through the PldaRho model in bounded batches and returns one row of
 * doubles per embedding, in input order. transformBatch checks every size, warms the model up and
 * cuts the list into ranges for transformChunk, which packs a range into one array and passes it
 * to predictRows. transform is the same path with a single embedding, and warmUp shares
 * predictRows. A failing batch discards the rows already made. similarity needs no model and
 * compares finished rows.
 */
#include "PLDATransform.h"

#include "marlowave/ANEMemoryUtils.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace marlowave {

namespace {

OfflineDiarizationError processingFailed(std::string message)
{
    return {OfflineDiarizationError::Case::processingFailed, std::move(message)};
}

}

// psi is only stored and handed back by psi(); no transform here reads it.
PLDATransform::PLDATransform(mlrt::Model pldaRhoModel, std::vector<double> psi)
    : m_pldaRhoModel(std::move(pldaRhoModel)), m_psi(std::move(psi)),
      m_memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()), m_logger("OfflinePLDA")
{
}

OfflineResult<std::vector<std::vector<double>>>
PLDATransform::transformBatch(const std::vector<std::vector<float>>& embeddings) const
{
    if (embeddings.empty())
        return std::vector<std::vector<double>>{};
    // Every embedding is checked before the first prediction, so a bad one at the end costs no
    // model run. transformChunk relies on this, as it copies a fixed 256 values from each.
    for (const auto& embedding : embeddings) {
        if (embedding.size() != embeddingDimension)
            return OfflineDiarizationError{OfflineDiarizationError::Case::invalidConfiguration,
                                           "Expected " + std::to_string(embeddingDimension) + "-dim embeddings, got " +
                                               std::to_string(embedding.size())};
    }
    // Runs on every non-empty call, and its failure does not stop the batch.
    if (OfflineStatus warm = warmUp())
        m_logger.debug("PLDA warmup skipped due to error: " + warm->description());
    std::vector<std::vector<double>> rows;
    rows.reserve(embeddings.size());
    // 70 embeddings are sent as the ranges 0–32, 32–64 and 64–70.
    for (std::size_t begin = 0; begin < embeddings.size(); begin += maxBatchSize) {
        auto batch = transformChunk(embeddings, begin, std::min(embeddings.size(), begin + maxBatchSize));
        if (!batch)
            return batch.failure();
        std::move(batch->begin(), batch->end(), std::back_inserter(rows));
    }
    return rows;
}

// Goes through transformBatch, so even a single embedding is preceded by a warm-up prediction.
OfflineResult<std::vector<double>> PLDATransform::transform(const std::vector<float>& embedding) const
{
    if (embedding.size() != embeddingDimension)
        return OfflineDiarizationError{OfflineDiarizationError::Case::invalidConfiguration,
                                       "Expected " + std::to_string(embeddingDimension) + "-dim embedding, got " +
                                           std::to_string(embedding.size())};
    auto rows = transformBatch({embedding});
    if (!rows)
        return rows.failure();
    return rows->empty() ? std::vector<double>{} : std::move(rows->front());
}

OfflineStatus PLDATransform::warmUp() const
{
    auto input = m_memoryOptimizer->getPooledBuffer("offline_plda_warmup_embedding_" + std::to_string(embeddingDimension),
                                                    {1, embeddingDimension}, mlrt::ElementType::float32);
    if (!input)
        return OfflineFailure(input.error());
    input->fill(0.0);
    // Using predictRows means the warm-up also fails when the model gives no rho output or too few
    // values.
    auto rows = predictRows(input.value(), 1);
    if (!rows)
        return rows.failure();
    return std::nullopt;
}

// Handles the half-open range [begin, end), which must lie within embeddings and hold at most
// maxBatchSize entries.
OfflineResult<std::vector<std::vector<double>>>
PLDATransform::transformChunk(const std::vector<std::vector<float>>& embeddings, std::size_t begin, std::size_t end) const
{
    const int n = static_cast<int>(end - begin);
    if (n == 0)
        return std::vector<std::vector<double>>{};
    if (n > maxBatchSize)
        return OfflineDiarizationError{OfflineDiarizationError::Case::invalidBatchSize,
                                       "PldaRho batch size must be <= " + std::to_string(maxBatchSize) + ", got " +
                                           std::to_string(n)};
    auto input = m_memoryOptimizer->createAlignedArray({n, embeddingDimension}, mlrt::ElementType::float32);
    if (!input)
        return input.error();
    // Rows are copied one by one at the array's own stride, because aligned memory may leave
    // padding after each row. At a stride of 256, row 2 starts at float 512; a wider stride moves
    // it further.
    const std::int64_t rowStride = input->strides()[0];
    auto* data = static_cast<float*>(input->data());
    for (int i = 0; i < n; ++i)
        std::memcpy(data + i * rowStride, embeddings[begin + static_cast<std::size_t>(i)].data(),
                    embeddingDimension * sizeof(float));
    ANEMemoryUtils::touchEnds(input.value());
    return predictRows(input.value(), n);
}

// input must hold as many embeddings as rows says, since the size of the result is taken from rows
// and not from the array.
OfflineResult<std::vector<std::vector<double>>> PLDATransform::predictRows(const mlrt::MultiArray& input, int rows) const
{
    ZeroCopyDiarizerFeatureProvider provider({{"embeddings", mlrt::FeatureValue(input)}});
    auto predicted = m_pldaRhoModel.predict(provider);
    if (!predicted)
        return OfflineFailure(predicted.error());
    const std::optional<mlrt::MultiArray> rho = predicted.value().multiArray("rho");
    if (!rho)
        return processingFailed("PldaRho model did not produce rho output");
    const std::int64_t wanted = std::int64_t(rows) * rhoDimension;
    // Too few values would make the loop below read past the output. Extra values are accepted and
    // ignored.
    if (rho->count() < wanted)
        return processingFailed("PldaRho model produced " + std::to_string(rho->count()) + " values for " +
                                std::to_string(rows) + " embeddings");
    std::vector<std::vector<double>> result(static_cast<std::size_t>(rows), std::vector<double>(rhoDimension));
    // Splits the flat output into rows of 128: value 300 goes to row 2, column 44.
    for (std::int64_t i = 0; i < wanted; ++i)
        result[static_cast<std::size_t>(i / rhoDimension)][static_cast<std::size_t>(i % rhoDimension)] = rho->value(i);
    return result;
}

// Both vectors must have exactly rhoDimension values; two equally long vectors of another size
// also give 0.
double PLDATransform::similarity(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != rhoDimension || b.size() != a.size())
        return 0;
    double dot = 0, normA = 0, normB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    const double norms = std::sqrt(normA) * std::sqrt(normB);
    // The comparison keeps a zero vector from causing a division by zero, and a NaN norm fails it
    // too and gives 0.
    return norms > 0 ? dot / norms : 0;
}

}
