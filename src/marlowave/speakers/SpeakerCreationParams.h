#pragma once

#include "marlowave/speakers/SpeakerDate.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// Checked values for a new speaker.
struct SpeakerCreationParams {
    // An absent name becomes "Speaker <id>".
    SpeakerCreationParams(std::string speakerId, std::optional<std::string> givenName, float speechDuration,
                          std::vector<float> voicePrint, SpeakerDate created, SpeakerDate updated);

    std::string id;
    std::string name;
    float duration;
    std::vector<float> embedding;
    SpeakerDate createdAt;
    SpeakerDate updatedAt;
};

}
