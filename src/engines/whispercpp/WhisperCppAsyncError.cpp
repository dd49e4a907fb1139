/*
 * Builds the readable text for each kind of error, adding the reason or path where the kind
 * carries one.
 */
#include "engines/whispercpp/WhisperCppAsyncError.h"

QString WhisperCppAsyncError::description() const
{
    switch (m_kind) {
    case Kind::transcriptionFailed: return QStringLiteral("Transcription failed: ") + m_payload;
    case Kind::modelNotFound: return QStringLiteral("Model file not found at: ") + m_payload;
    case Kind::notInitialized: return QStringLiteral("WhisperCpp bridge not initialized");
    case Kind::transcriptionCancelled: return QStringLiteral("Transcription was cancelled");
    }
    // Reached only if m_kind holds a value outside the enum.
    return {};
}
