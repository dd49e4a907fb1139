#pragma once

#include "marlowave/AudioSource.h"
#include "marlowave/Error.h"

#include <string>

namespace marlowave {

// The streaming recogniser's errors, as package errors whose message is the text shown to a person.
struct StreamingAsrError {
    static Error streamAlreadyExists(AudioSource source);
    static Error audioBufferProcessingFailed(const Error& underlying);
    static Error audioConversionFailed(const Error& underlying);
    static Error modelProcessingFailed(const Error& underlying);
    static Error invalidConfiguration(const std::string& reason);
    static Error modelsNotLoaded();
    static Error bufferOverflow();
};

// "microphone" or "system", as texts name a source.
const char* audioSourceName(AudioSource source);

}
