/*
 * Builds the recognition errors by pairing an error kind with its message. Only processingFailed
 * takes text from the caller, which it appends to a common prefix; the other messages are fixed.
 */
#include "ASRError.h"

namespace marlowave {

Error ASRError::processingFailed(const std::string& message)
{
    return Error{Error::Kind::asrProcessingFailed, "ASR processing failed: " + message};
}

Error ASRError::notInitialized()
{
    return Error{Error::Kind::asrNotInitialized, "AsrManager not initialized. Call initialize() first."};
}

Error ASRError::invalidAudioData()
{
    return Error{Error::Kind::asrInvalidAudioData, "Invalid audio data provided. Must be at least 1 second of 16kHz audio."};
}

Error ASRError::modelLoadFailed()
{
    return Error{Error::Kind::asrModelLoadFailed, "Failed to load Parakeet CoreML models."};
}

Error ASRError::modelCompilationFailed()
{
    return Error{Error::Kind::asrModelCompilationFailed, "CoreML model compilation failed after recovery attempts."};
}

}
