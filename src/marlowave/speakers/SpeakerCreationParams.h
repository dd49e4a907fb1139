#pragma once

#include "marlowave/speakers/SpeakerDate.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// Checked values for a new speaker.
struct SpeakerCreationParams {
    // An absent name becomes "Speaker <id>".
    SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                          std::vector<float> embedding, SpeakerDate createdAt, SpeakerDate updatedAt);

    std::string id;
    std::string name;
    float duration;
    std::vector<float> embedding;
    SpeakerDate createdAt;
    SpeakerDate updatedAt;
};

}
