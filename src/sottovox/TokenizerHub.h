#pragma once

#include "BpeTokenizer.h"
#include "Result.h"
#include "WhisperError.h"

#include <memory>
#include <string>

namespace sottovox {

// The model hub as tokenizer loading sees it: where a repository's download lands, and the download.
class TokenizerHub {
public:
    virtual ~TokenizerHub() = default;
    virtual std::string localRepositoryFolder(const std::string& repository) const = 0;
    virtual Result<std::shared_ptr<const BpeTokenizer>, WhisperError> downloadTokenizer(const std::string& repository) = 0;
};

} // namespace sottovox
