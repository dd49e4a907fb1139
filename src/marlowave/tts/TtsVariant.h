#pragma once

#include "marlowave/ModelNames.h"

#include <string>

namespace marlowave {

using TtsVariant = ModelNames::TTS::Variant;

// "5s" or "15s", the way every message names a variant.
inline std::string variantLabel(TtsVariant variant)
{
    return variant == TtsVariant::fiveSecond ? "5s" : "15s";
}

}
