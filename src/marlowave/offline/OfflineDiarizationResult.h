#pragma once

#include "marlowave/PipelineTimings.h"
#include "marlowave/TimedSpeakerSegment.h"

#include <map>
#include <string>
#include <vector>

namespace marlowave {

// What an offline run found: speaker turns, each speaker's mean embedding and the stage timings.
struct OfflineDiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    std::map<std::string, std::vector<float>> speakerDatabase;
    PipelineTimings timings;
};

}
