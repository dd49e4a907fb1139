#pragma once

#include "HubError.h"
#include "WhisperError.h"

#include <string>
#include <variant>

namespace sottovox {

// Why a model download failed: the hub client's own error, passed on unchanged, or the package's error
// when the repository holds no single folder for the variant.
class ModelDownloadError {
public:
    ModelDownloadError(HubError error) : m_error(std::move(error)) {}
    ModelDownloadError(WhisperError error) : m_error(std::move(error)) {}

    const HubError* hubError() const { return std::get_if<HubError>(&m_error); }
    const WhisperError* whisperError() const { return std::get_if<WhisperError>(&m_error); }
    const std::string& message() const;

private:
    std::variant<HubError, WhisperError> m_error;
};

} // namespace sottovox
