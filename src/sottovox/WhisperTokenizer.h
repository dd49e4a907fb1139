#pragma once

#include "SpecialTokens.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sottovox {

// Words of a token list: the texts and, for each, the ids it is made of.
using WordSplit = std::pair<std::vector<std::string>, std::vector<std::vector<std::int64_t>>>;

// What the pipeline asks of a Whisper tokenizer.
class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;
    virtual std::vector<std::int64_t> encodeText(const std::string& text) const = 0;
    virtual std::string textFromTokens(const std::vector<std::int64_t>& tokens) const = 0;
    virtual std::optional<std::int64_t> tokenToId(const std::string& token) const = 0;
    virtual std::optional<std::string> idToToken(std::int64_t id) const = 0;
    virtual const SpecialTokens& specialTokens() const = 0;
    virtual const std::set<std::int64_t>& allLanguageTokens() const = 0;
    virtual WordSplit splitIntoWords(const std::vector<std::int64_t>& tokens) const = 0;
};

} // namespace sottovox
