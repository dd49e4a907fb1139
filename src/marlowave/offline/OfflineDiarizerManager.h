#pragma once

#include "OfflineDiarizationResult.h"
#include "OfflineDiarizerConfig.h"
#include "OfflineDiarizerModels.h"
#include "OfflineResult.h"
#include "SegmentationOutput.h"
#include "TimedEmbedding.h"
#include "marlowave/AppLogger.h"
#include "marlowave/StreamingAudioSampleSource.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The batch speaker diariser: segmentation and embedding extraction side by side on two threads,
// agglomerative clustering refined by VBx, centroids, reconstruction and the optional embedding
// export. One run at a time per manager.
class OfflineDiarizerManager {
public:
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config = {});

    const OfflineDiarizerConfig& config() const { return m_config; }
    const std::optional<OfflineDiarizerModels>& models() const { return m_models; }

    void initialize(OfflineDiarizerModels models);
    // Loads and warms up the models unless some are loaded already; a forced preparation deletes the
    // cached repository first. A failed preparation keeps the models held before.
    OfflineStatus prepareModels(const std::optional<std::string>& directory = std::nullopt, bool forceRedownload = false);
    void prewarm(const OfflineDiarizerModels& models) const;
    OfflineStatus warmUpSegmentationModel(const mlrt::Model& model) const;
    OfflineStatus warmUpEmbeddingStack(const OfflineDiarizerModels& models) const;
    static OfflineStatus purgeCachedRepository(const std::string& baseFolder);

    // 16 kHz mono samples.
    OfflineResult<OfflineDiarizationResult> process(std::vector<float> samples);
    // Any audio file; converted into a temporary file that is removed when the run ends.
    OfflineResult<OfflineDiarizationResult> processFile(const std::string& path);
    OfflineResult<OfflineDiarizationResult> processSource(const StreamingAudioSampleSource& source, double audioLoadingSeconds);

private:
    struct Stages {
        SegmentationOutput segmentation;
        double segmentationSeconds = 0;
        std::vector<TimedEmbedding> embeddings;
        double embeddingSeconds = 0;
    };
    struct Clustering {
        std::vector<std::vector<double>> centroids;
        std::vector<int> assignments;
        std::vector<std::vector<int>> table;
    };

    OfflineResult<Stages> runStages(const StreamingAudioSampleSource& source, const OfflineDiarizerModels& models) const;
    Clustering cluster(const Stages& stages, const OfflineDiarizerModels& models) const;
    OfflineStatus loadModels(const std::string& baseFolder);

    AppLogger m_logger;
    OfflineDiarizerConfig m_config;
    std::optional<OfflineDiarizerModels> m_models;
};

}
