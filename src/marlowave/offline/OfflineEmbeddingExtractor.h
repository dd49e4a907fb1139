#pragma once

#include "ChunkEmbeddings.h"
#include "EmbeddingRunState.h"
#include "OfflineDiarizerConfig.h"
#include "OfflineResult.h"
#include "PLDATransform.h"
#include "SegmentationChunkChannel.h"
#include "SegmentationOutput.h"
#include "WindowJob.h"
#include "marlowave/ANEMemoryOptimizer.h"
#include "marlowave/AppLogger.h"
#include "marlowave/StreamingAudioSampleSource.h"
#include "marlowave/tasks/PredictionShare.h"

#include <mlrt/Model.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace marlowave {

// Turns every local speaker of every segmentation chunk into a speaker embedding and its PLDA
// projection: filter-bank features per window, one weight mask per speaker, one embedding per mask.
// The embedding model's threads are shared by windows embedded side by side, each prediction on the
// configured threads per prediction.
// Copies share the models, the transform and the buffer pool; one extraction runs at a time.
class OfflineEmbeddingExtractor {
public:
    static inline const std::string fbankInputName = "audio";
    static inline const std::string fbankOutputName = "fbank_features";
    static inline const std::string fbankFeatureName = "fbank_features";
    static inline const std::string weightInputName = "weights";
    static inline const std::string embeddingOutputName = "embedding";

    // Reads the models' inputs and outputs; a model without one of the five features is refused.
    static OfflineResult<OfflineEmbeddingExtractor> make(mlrt::Model fbankModel, mlrt::Model embeddingModel,
                                                         PLDATransform pldaTransform, OfflineDiarizerConfig config);

    const std::vector<std::int64_t>& fbankInputShape() const { return m_fbankInputShape; }
    const std::vector<std::int64_t>& weightInputShape() const { return m_weightInputShape; }
    std::int64_t audioSampleCount() const { return m_audioSampleCount; }
    std::int64_t weightFrameCount() const { return m_weightFrameCount; }
    int modelBatchLimit() const { return m_modelBatchLimit; }
    int concurrentPredictions() const { return m_share.concurrent; }

    OfflineResult<std::vector<mlrt::MultiArray>> computeFbankBatch(const std::vector<mlrt::MultiArray>& inputs) const;
    OfflineResult<mlrt::MultiArray> computeFbank(const mlrt::MultiArray& input) const;
    // A fresh zeroed weights input holding the leading values; extra values are ignored.
    OfflineResult<mlrt::MultiArray> makeWeightsArray(const std::vector<float>& values) const;
    OfflineResult<std::vector<float>> computeEmbedding(const mlrt::MultiArray& fbank, const mlrt::MultiArray& weights) const;
    OfflineStatus warmUp() const;

    // Consumes the chunks as the segmentation delivers them and returns every embedding made.
    OfflineResult<std::vector<TimedEmbedding>> extractEmbeddings(const StreamingAudioSampleSource& source,
                                                                 SegmentationChunkChannel& chunks,
                                                                 std::stop_token stop = {}) const;
    // The same over a finished segmentation of samples in memory.
    OfflineResult<std::vector<TimedEmbedding>> extractEmbeddingsFromSegmentation(std::vector<float> samples,
                                                                                 const SegmentationOutput& segmentation) const;
    // The embeddings of every heard speaker of one window; windows may be embedded side by side.
    OfflineResult<ChunkEmbeddings> embedWindow(const WindowJob& job) const;
    // Appends a window's embeddings in order and projects each full group of pending embeddings.
    OfflineStatus absorb(ChunkEmbeddings embeddings, EmbeddingRunState& state) const;

    static void writeProfilingLine(const std::string& text);

private:
    OfflineEmbeddingExtractor(mlrt::Model fbankModel, mlrt::Model embeddingModel, PLDATransform pldaTransform,
                              OfflineDiarizerConfig config);

    OfflineStatus embedSpeakers(const OfflineChunkBatchInfo& chunk, const mlrt::MultiArray& fbank, ChunkEmbeddings& out) const;
    OfflineStatus flushPlda(EmbeddingRunState& state) const;
    // The window's job, or nothing when the chunk has no speakers or starts past the audio.
    OfflineResult<std::optional<WindowJob>> prepareWindow(const StreamingAudioSampleSource& source, SegmentationChunk chunk,
                                                          std::vector<float>& window, EmbeddingRunState& state) const;
    void logSummary(const EmbeddingStatistics& statistics, std::size_t resultCount) const;
    void logConfiguration() const;

    mlrt::Model m_fbankModel;
    mlrt::Model m_embeddingModel;
    PLDATransform m_pldaTransform;
    OfflineDiarizerConfig m_config;
    AppLogger m_logger;
    std::shared_ptr<ANEMemoryOptimizer> m_memoryOptimizer;
    std::vector<std::int64_t> m_fbankInputShape;
    std::vector<std::int64_t> m_weightInputShape;
    std::int64_t m_audioSampleCount = 1;
    std::int64_t m_weightFrameCount = 1;
    int m_modelBatchLimit = 1;
    PredictionShare m_share;
};

}
