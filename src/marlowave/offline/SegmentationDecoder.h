#pragma once

#include "OfflineResult.h"
#include "SegmentationChunk.h"
#include "SegmentationOutput.h"
#include "marlowave/AppLogger.h"

#include <mlrt/DictionaryFeatureProvider.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace marlowave {

// Turns the segmentation model's powerset scores into normalised log-probabilities and the weights of
// three local speakers per frame, hands each chunk on and keeps run-wide statistics for the summary.
class SegmentationDecoder {
public:
    static constexpr int localSpeakers = 3;
    static constexpr int powersetEntries = 8;
    using ChunkHandler = std::function<bool(const SegmentationChunk&)>;

    SegmentationDecoder(double windowDurationSeconds, int sampleRate, float speechOnsetThreshold, ChunkHandler handler,
                        AppLogger logger);

    // Appends one chunk per decoded window of the batch; nothing of the batch when its output is refused.
    OfflineStatus decodeBatch(const mlrt::DictionaryFeatureProvider& result, const std::vector<std::int64_t>& windowStarts);
    // The debug lines on the class histogram, the speech mask and the winning probabilities.
    void logSummary() const;

    SegmentationOutput takeOutput();
    int chunkCount() const { return m_chunkCounter; }

private:
    struct Statistics {
        std::array<int, powersetEntries> classHistogram{};
        std::array<float, powersetEntries> classProbabilitySums{};
        std::array<int, 9> winningBins{};
        int speechFramesByWinner = 0;
        double winningProbabilitySum = 0;
        double emptyProbabilitySum = 0;
        float winningMinimum = 1.0f;
        float winningMaximum = 0.0f;
        int maskSpeechFrames = 0;
    };

    void decodeFrame(const float* scores, std::int64_t classes, std::vector<float>& logProbs, std::vector<float>& weights);
    void deliver(SegmentationChunk chunk);

    double m_windowDurationSeconds;
    int m_sampleRate;
    float m_speechOnsetThreshold;
    ChunkHandler m_handler;
    bool m_handlerWantsChunks;
    AppLogger m_logger;
    std::vector<std::vector<float>> m_speakerMembership;
    Statistics m_statistics;
    SegmentationOutput m_output;
    int m_chunkCounter = 0;
    std::int64_t m_lastFrames = 0;
};

}
