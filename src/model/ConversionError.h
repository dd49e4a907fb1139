/*
 * Holds a failure as a kind plus an optional cause, fixed at creation because there are no
 * setters.
 */
#pragma once

#include "model/AppError.h"

#include <QString>

#include <optional>

// Why turning a media file into the job's WAV file failed.
class ConversionError {
public:
    enum class Kind { exportFailed, conversionFailed, unsupportedFormat, cancelled };

    // The cause may be left out here, while conversionFailed requires one.
    static ConversionError exportFailed(std::optional<AppError> underlying = std::nullopt);
    static ConversionError conversionFailed(AppError underlying);
    static ConversionError unsupportedFormat();
    static ConversionError cancelled();

    Kind kind() const { return m_kind; }
    const std::optional<AppError>& underlying() const { return m_underlying; }
    QString errorDescription() const;

private:
    // Private, so the factories alone decide which kinds carry a cause.
    ConversionError(Kind kind, std::optional<AppError> underlying);

    Kind m_kind;
    std::optional<AppError> m_underlying;
};
