#pragma once

#include "marlowave/PipelineTimings.h"

#include "marlowave/TimedSpeakerSegment.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// What one diarisation run found; the debug fields are filled only in debug mode.
struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<PipelineTimings> timings;
};

}
