#pragma once

#include <string>

namespace sottovox {

// The package's one error type: a kind of failure and the readable text it was raised with.
class WhisperError {
public:
    enum class Kind {
        tokenizerUnavailable,
        modelsUnavailable,
        prefillFailed,
        audioProcessingFailed,
        decodingLogitsFailed,
        segmentingFailed,
        loadAudioFailed,
        prepareDecoderInputsFailed,
        transcriptionFailed,
        decodingFailed,
        microphoneUnavailable,
        initializationError,
    };

    WhisperError(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    // The message; asking for it also logs it at error level, as every shown error should leave a trace.
    std::string errorDescription() const;

    bool operator==(const WhisperError&) const = default;

private:
    Kind m_kind;
    std::string m_message;
};

} // namespace sottovox
