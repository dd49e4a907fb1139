#pragma once

#include <string>

namespace marlowave {

// The one failure type of the offline diariser: a case a caller can branch on and its message.
struct OfflineDiarizationError {
    enum class Case { modelNotLoaded, invalidConfiguration, invalidBatchSize, processingFailed, exportFailed, noSpeechDetected };

    Case kind;
    std::string message;

    std::string description() const;
};

}
