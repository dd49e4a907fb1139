#pragma once

#include "marlowave/speakers/SpeakerCreationParams.h"

#include <string>
#include <variant>

namespace marlowave {

// Either the parameters of a speaker that may be created, or why it may not.
struct SpeakerCreationFailure {
    std::string reason;
};

using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

}
