#pragma once

#include "Result.h"
#include "WhisperError.h"

#include "mlrt/MultiArray.h"

#include <optional>
#include <stop_token>

namespace sottovox {

// Turns one window's log-mel features into encoder embeddings.
class AudioEncoding {
public:
    virtual ~AudioEncoding() = default;
    virtual std::optional<std::int64_t> embeddingWidth() const = 0;
    virtual Result<mlrt::MultiArray, WhisperError> encodeMelInput(const mlrt::MultiArray& features, std::stop_token stop) = 0;
};

} // namespace sottovox
