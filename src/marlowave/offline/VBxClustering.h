#pragma once

#include "OfflineDiarizerConfig.h"
#include "VBxOutput.h"
#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <vector>

namespace marlowave {

// Soft responsibilities, weights and the evidence lower bound of each iteration that ran.
struct VBxIterations {
    std::vector<double> gamma; // n × S, row-major
    std::vector<double> pi;
    std::vector<double> elbos;
};

// Variational-Bayes refinement of the agglomerative labels under the PLDA model, without speaker
// transitions: each vector is assigned from the speaker models and the mixture weights alone.
class VBxClustering {
public:
    VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi, AppLogger logger = AppLogger("OfflineVBx"))
        : m_config(std::move(config)), m_psi(std::move(psi)), m_logger(std::move(logger))
    {
    }

    VBxOutput cluster(const std::vector<std::vector<double>>& features, const std::vector<int>& warmStartLabels) const;

    // The iteration core over flat row-major buffers: X is n × D, phi D, gamma0 n × S. A negative
    // smoothing leaves gamma0 as it is; otherwise each row starts as softmax(smoothing · row).
    static Result<VBxIterations> runVariationalBayes(const double* x, std::size_t n, std::size_t dimension, const double* phi,
                                                     const double* gamma0, std::size_t speakers, double tolerance, double fa,
                                                     double fb, double smoothing, int maxIterations);

private:
    OfflineDiarizerConfig m_config;
    std::vector<double> m_psi;
    AppLogger m_logger;
};

}
