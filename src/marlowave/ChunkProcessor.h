/*
 * Declares the windowed recogniser and the token types its merge steps pass along. process drives
 * the whole run; the merge steps are public and work on plain lists, so they can be called without
 * a model.
 */
#pragma once

#include "ASRResult.h"
#include "AppLogger.h"
#include "Result.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace marlowave {

// A forward declaration is enough, as the manager is only taken by reference here.
class AsrManager;

// Recognises a recording longer than one model input in overlapping windows and merges the windows'
// tokens where they overlap.
class ChunkProcessor {
public:
    struct WindowToken {
        std::int64_t tokenId = 0;
        std::int64_t frame = 0;
        float confidence = 0;
        bool operator==(const WindowToken&) const = default;
    };
    // A token of the overlap region with its position in the full list and its times in seconds,
    // so that a match can be traced back to that list.
    struct IndexedToken {
        std::int64_t index = 0;
        WindowToken token;
        double start = 0;
        double end = 0;
    };
    using Match = std::pair<std::size_t, std::size_t>;

    ChunkProcessor(std::vector<float> audioSamples, AppLogger logger, std::int64_t sampleRate, double overlapSeconds);

    Result<ASRResult> process(AsrManager& manager, std::chrono::steady_clock::time_point startTime) const;

    std::int64_t chunkStride() const;
    std::vector<WindowToken> mergeChunks(const std::vector<WindowToken>& left, const std::vector<WindowToken>& right) const;
    static std::vector<Match> findLongestContiguousMatch(const std::vector<IndexedToken>& left, const std::vector<IndexedToken>& right,
                                                         double tolerance);
    static std::vector<Match> findLongestCommonSubsequence(const std::vector<IndexedToken>& left,
                                                           const std::vector<IndexedToken>& right, double tolerance);
    static std::vector<WindowToken> mergeUsingMatches(const std::vector<Match>& matches, const std::vector<IndexedToken>& leftOverlap,
                                                      const std::vector<IndexedToken>& rightOverlap,
                                                      const std::vector<WindowToken>& left, const std::vector<WindowToken>& right);

    static constexpr std::int64_t windowSamples = 239840;
    // Half of windowSamples, so with a non-negative overlap consecutive windows start at least
    // 119920 samples apart.
    static constexpr std::int64_t maxOverlapSamples = 119920;

private:
    double frameDuration() const;

    std::vector<float> m_audioSamples;
    AppLogger m_logger;
    std::int64_t m_sampleRate;
    double m_overlapSeconds;
};

}
