#pragma once

#include "TtsPhoneticOverride.h"

#include <string>
#include <vector>

namespace marlowave {

struct TtsPreprocessingResult {
    std::string text;
    std::vector<TtsPhoneticOverride> phoneticOverrides;
};

}
