#pragma once

#include "OfflineDiarizerConfig.h"
#include "OfflineResult.h"
#include "SegmentationDecoder.h"
#include "SegmentationOutput.h"
#include "marlowave/ANEMemoryOptimizer.h"
#include "marlowave/AppLogger.h"
#include "marlowave/StreamingAudioSampleSource.h"

#include <mlrt/Model.h>

#include <memory>
#include <stop_token>

namespace marlowave {

// Slides the segmentation window over a whole recording, a few windows per prediction, and
// decodes each window into a chunk as soon as its batch and those before it are predicted. The model's
// threads are shared by batches predicted side by side, each on the configured threads per prediction.
// One run at a time per processor.
class OfflineSegmentationProcessor {
public:
    // Larger batches cost no less per window, but the embeddings wait for a whole batch before they
    // start, and 32 windows' working memory is about 190 MB more than 4 windows'.
    static constexpr int maxWindowsPerBatch = 4;

    OfflineSegmentationProcessor();

    // The handler sees every chunk in order until it first answers true; the run goes on regardless.
    OfflineResult<SegmentationOutput> process(const StreamingAudioSampleSource& audioSource, const mlrt::Model& segmentationModel,
                                              const OfflineDiarizerConfig& config,
                                              SegmentationDecoder::ChunkHandler chunkHandler = {},
                                              std::stop_token stop = {}) const;
    OfflineStatus warmUp(std::int64_t windowSamples, const mlrt::Model& segmentationModel) const;

private:
    AppLogger m_logger;
    std::shared_ptr<ANEMemoryOptimizer> m_memoryOptimizer;
};

}
