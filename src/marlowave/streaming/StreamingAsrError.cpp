/*
 * Builds the streaming errors, pairing a kind that code can test with a text for people. The
 * functions that wrap another error keep only its description inside the new text, so the
 * underlying kind cannot be read back from the result.
 */
#include "StreamingAsrError.h"

namespace marlowave {

Error StreamingAsrError::streamAlreadyExists(AudioSource source)
{
    // The std::string is needed because two C strings cannot be joined with +.
    return Error{Error::Kind::streamAlreadyExists, std::string("A stream already exists for source: ") + audioSourceName(source)};
}

Error StreamingAsrError::audioBufferProcessingFailed(const Error& underlying)
{
    return Error{Error::Kind::streamAudioBufferProcessingFailed, "Audio buffer processing failed: " + underlying.description()};
}

Error StreamingAsrError::audioConversionFailed(const Error& underlying)
{
    return Error{Error::Kind::streamAudioConversionFailed, "Audio conversion failed: " + underlying.description()};
}

Error StreamingAsrError::modelProcessingFailed(const Error& underlying)
{
    return Error{Error::Kind::streamModelProcessingFailed, "Model processing failed: " + underlying.description()};
}

Error StreamingAsrError::invalidConfiguration(const std::string& reason)
{
    return Error{Error::Kind::streamInvalidConfiguration, "Invalid configuration: " + reason};
}

Error StreamingAsrError::modelsNotLoaded()
{
    return Error{Error::Kind::streamModelsNotLoaded, "ASR models have not been loaded"};
}

Error StreamingAsrError::bufferOverflow()
{
    return Error{Error::Kind::streamBufferOverflow, "Audio buffer overflow occurred"};
}

// Any value other than system reads as "microphone". The result points to a string literal, so it
// stays valid and must not be freed.
const char* audioSourceName(AudioSource source)
{
    return source == AudioSource::system ? "system" : "microphone";
}

}
