#pragma once

#include "OfflineDiarizerConfig.h"
#include "SegmentationOutput.h"
#include "marlowave/AppLogger.h"
#include "marlowave/TimedSpeakerSegment.h"

#include <map>
#include <string>
#include <vector>

namespace marlowave {

// Lays every window's local speakers onto one frame grid by their clusters, picks per frame as many
// clusters as speakers are heard, and turns the runs into speaker turns.
class OfflineReconstruction {
public:
    explicit OfflineReconstruction(OfflineDiarizerConfig config, AppLogger logger = AppLogger("OfflineReconstruction"))
        : m_config(std::move(config)), m_logger(std::move(logger))
    {
    }

    // hardClusters[chunk][local speaker] holds a cluster index; anything outside [0, clusters) is none.
    // The result is sorted by start time and lies within the recording's audioSeconds.
    std::vector<TimedSpeakerSegment> buildSegments(const SegmentationOutput& segmentation,
                                                   const std::vector<std::vector<int>>& hardClusters,
                                                   const std::vector<std::vector<double>>& centroids,
                                                   double audioSeconds) const;

    // The mean embedding of each speaker's segments.
    static std::map<std::string, std::vector<float>> buildSpeakerDatabase(const std::vector<TimedSpeakerSegment>& segments);

private:
    std::vector<TimedSpeakerSegment> mergeGaps(std::vector<TimedSpeakerSegment> segments, double threshold) const;
    std::vector<TimedSpeakerSegment> filterSegments(std::vector<TimedSpeakerSegment> segments) const;
    std::vector<TimedSpeakerSegment> removeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

    OfflineDiarizerConfig m_config;
    AppLogger m_logger;
};

}
