/*
 * Pairs a failure kind with an optional payload. Values are made through the named factories,
 * which decide what the payload means for each kind.
 */
#pragma once

#include <QString>

// How a whisper.cpp transcription (or getting ready for one) failed.
class WhisperCppAsyncError {
public:
    enum class Kind { transcriptionFailed, modelNotFound, notInitialized, transcriptionCancelled };

    static WhisperCppAsyncError transcriptionFailed(const QString& reason) { return {Kind::transcriptionFailed, reason}; }
    static WhisperCppAsyncError modelNotFound(const QString& pathOrReason) { return {Kind::modelNotFound, pathOrReason}; }
    static WhisperCppAsyncError notInitialized() { return {Kind::notInitialized, {}}; }
    static WhisperCppAsyncError transcriptionCancelled() { return {Kind::transcriptionCancelled, {}}; }

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    // Private, so a kind that takes no payload cannot be built with one from outside.
    WhisperCppAsyncError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind;
    // Empty for notInitialized and transcriptionCancelled.
    QString m_payload;
};
