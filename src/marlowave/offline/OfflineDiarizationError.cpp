/*
 * Joins a fixed prefix chosen by the failure's case with its message to make a readable text.
 */
#include "OfflineDiarizationError.h"

namespace marlowave {

std::string OfflineDiarizationError::description() const
{
    switch (kind) {
    case Case::modelNotLoaded:
        return "Model not loaded: " + message;
    case Case::invalidConfiguration:
        return "Invalid configuration: " + message;
    case Case::invalidBatchSize:
        return "Invalid batch size: " + message;
    case Case::processingFailed:
        return "Processing failed: " + message;
    case Case::exportFailed:
        return "Failed to export data: " + message;
    case Case::noSpeechDetected:
        break;
    }
    // Stands outside the switch so that every path returns; the message isn't used here.
    return "No speech detected in audio";
}

}
