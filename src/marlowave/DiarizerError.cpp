/*
 * Turns a diariser failure into the general Error, pairing its readable text with the nearest
 * general kind. Callers that branch on the kind can tell only the two memory cases apart; the
 * others differ in their message alone.
 */
#include "DiarizerError.h"

namespace marlowave {

std::string diarizerErrorDescription(DiarizerError error, const std::string& detail)
{
    // There is no default case, so a compiler can warn when a new enumerator lacks a text.
    switch (error) {
    case DiarizerError::processingFailed: return "Processing failed: " + detail;
    case DiarizerError::notInitialized: return "Diarization system not initialized. Call initialize() first.";
    case DiarizerError::modelDownloadFailed: return "Failed to download required models.";
    case DiarizerError::modelCompilationFailed: return "Failed to compile CoreML models.";
    case DiarizerError::embeddingExtractionFailed: return "Failed to extract speaker embedding from audio.";
    case DiarizerError::invalidAudioData: return "Invalid audio data provided.";
    case DiarizerError::memoryAllocationFailed: return "Failed to allocate ANE-aligned memory.";
    case DiarizerError::invalidArrayBounds: return "Array bounds exceeded for zero-copy view.";
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

Error makeDiarizerError(DiarizerError error, const std::string& detail)
{
    Error::Kind kind = Error::Kind::invalidInput;
    if (error == DiarizerError::memoryAllocationFailed)
        kind = Error::Kind::allocationFailed;
    else if (error == DiarizerError::invalidArrayBounds)
        kind = Error::Kind::invalidArrayBounds;
    return Error{kind, diarizerErrorDescription(error, detail)};
}

}
