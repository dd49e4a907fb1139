/*
 * Builds each kind of conversion failure through its own factory and words it for display. Only
 * the export and conversion kinds can carry an underlying error.
 */
#include "model/ConversionError.h"

ConversionError::ConversionError(Kind kind, std::optional<AppError> underlying)
    : m_kind(kind), m_underlying(std::move(underlying))
{
}

ConversionError ConversionError::exportFailed(std::optional<AppError> underlying)
{
    return {Kind::exportFailed, std::move(underlying)};
}

ConversionError ConversionError::conversionFailed(AppError underlying)
{
    return {Kind::conversionFailed, std::move(underlying)};
}

ConversionError ConversionError::unsupportedFormat()
{
    return {Kind::unsupportedFormat, std::nullopt};
}

ConversionError ConversionError::cancelled()
{
    return {Kind::cancelled, std::nullopt};
}

QString ConversionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::exportFailed:
        // With no cause given, this reads "Audio export failed: Unknown error during export."
        return "Audio export failed: "
               + (m_underlying ? m_underlying->localizedDescription() : QString("Unknown error during export."));
    case Kind::conversionFailed:
        // The cause's own words go out without a prefix; its factory demands a cause, so the empty
        // text is a fallback.
        return m_underlying ? m_underlying->localizedDescription() : QString();
    case Kind::unsupportedFormat:
        return "The input video format is not supported or does not contain an audio track.";
    case Kind::cancelled:
        return "The video to WAV conversion was cancelled.";
    }
    // All four kinds return above; this covers a value outside the enumeration.
    return {};
}
