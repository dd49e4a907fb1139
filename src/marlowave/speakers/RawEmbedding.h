#pragma once

#include "marlowave/Result.h"
#include "marlowave/speakers/SpeakerDate.h"

#include <string>
#include <string_view>
#include <vector>

namespace marlowave {

// One entry of a speaker's voice-print history: the segment it came from, the normalised print and
// when it was taken.
struct RawEmbedding {
    RawEmbedding(std::string fromSegment, std::vector<float> raw, SpeakerDate takenAt);

    std::string segmentId; // a UUID in its upper-case text form
    std::vector<float> embedding;
    SpeakerDate timestamp;

    std::string toJson() const;
    static Result<RawEmbedding> fromJson(std::string_view json);
};

}
