#pragma once

#include "OfflineResult.h"
#include "marlowave/ANEMemoryOptimizer.h"
#include "marlowave/AppLogger.h"

#include <mlrt/Model.h>

#include <memory>
#include <vector>

namespace marlowave {

// Projects 256-value speaker embeddings into the 128-value PLDA space with the PldaRho model, at most
// 32 per prediction. Carries the PLDA variances for the VBx step. Copies share the model and the pool.
class PLDATransform {
public:
    static constexpr int embeddingDimension = 256;
    static constexpr int rhoDimension = 128;
    static constexpr int maxBatchSize = 32;

    PLDATransform(mlrt::Model pldaRhoModel, std::vector<double> psi);

    const std::vector<double>& psi() const { return m_psi; }

    // One rho vector per embedding, in order; no prediction at all for no embeddings.
    OfflineResult<std::vector<std::vector<double>>> transformBatch(const std::vector<std::vector<float>>& embeddings) const;
    OfflineResult<std::vector<double>> transform(const std::vector<float>& embedding) const;
    // One throw-away prediction on a zero input.
    OfflineStatus warmUp() const;
    // Cosine of the angle between two rho vectors; 0 for vectors of another length or of zero length.
    static double similarity(const std::vector<double>& a, const std::vector<double>& b);

private:
    OfflineResult<std::vector<std::vector<double>>> predictRows(const mlrt::MultiArray& input, int rows) const;
    OfflineResult<std::vector<std::vector<double>>> transformChunk(const std::vector<std::vector<float>>& embeddings,
                                                                   std::size_t begin, std::size_t end) const;

    mlrt::Model m_pldaRhoModel;
    std::vector<double> m_psi;
    std::shared_ptr<ANEMemoryOptimizer> m_memoryOptimizer;
    AppLogger m_logger;
};

}
