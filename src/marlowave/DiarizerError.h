#pragma once

#include "Error.h"

#include <string>

namespace marlowave {

// The diariser's failures; the buffer helpers raise the two memory cases.
enum class DiarizerError {
    processingFailed,
    notInitialized,
    modelDownloadFailed,
    modelCompilationFailed,
    embeddingExtractionFailed,
    invalidAudioData,
    memoryAllocationFailed,
    invalidArrayBounds,
};

// The readable text; processingFailed carries `detail`.
std::string diarizerErrorDescription(DiarizerError error, const std::string& detail = {});
Error makeDiarizerError(DiarizerError error, const std::string& detail = {});

}
