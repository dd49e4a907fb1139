#pragma once

#include "Error.h"

#include <string>

namespace marlowave {

// The recognition errors, as package errors whose message is the text shown to a person.
struct ASRError {
    static Error processingFailed(const std::string& message);
    static Error notInitialized();
    static Error invalidAudioData();
    static Error modelLoadFailed();
    static Error modelCompilationFailed();
};

}
