#pragma once

#include "marlowave/Error.h"

#include <string>

namespace marlowave {

// The text-to-speech errors: four cases, each with one text; the error's message is its description.
struct TTSError {
    static Error downloadFailed(const std::string& text);
    static Error corruptedModel(const std::string& text);
    static Error modelNotFound(const std::string& text);
    static Error processingFailed(const std::string& text);
};

}
