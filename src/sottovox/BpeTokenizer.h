#pragma once

#include "Result.h"
#include "SortedTextTable.h"
#include "TokenTexts.h"
#include "WhisperError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sottovox {

// A byte-level BPE tokenizer read from tokenizer.json and tokenizer_config.json: the vocabulary and
// merges of its "model", its added (special) tokens, GPT-2's pre-tokenisation and byte mapping.
class BpeTokenizer {
public:
    // Strict: both files must parse, the model must be BPE, and every merge must name known tokens.
    static Result<std::shared_ptr<const BpeTokenizer>, WhisperError> load(const std::string& folder);
    // Plain (sorted) JSON objects: an order-keeping object finds keys by a linear scan, which makes
    // reading a vocabulary of 50 000 entries quadratic.
    static Result<std::shared_ptr<const BpeTokenizer>, WhisperError> fromJson(const nlohmann::json& config,
                                                                              const nlohmann::json& data);

    // Added tokens written in the text are matched whole; no special token is added around the text.
    std::vector<std::int64_t> encode(const std::string& text) const;
    // Special tokens come out as their texts; byte runs that are not UTF-8 come out as U+FFFD.
    std::string decode(const std::vector<std::int64_t>& ids) const;
    // The raw bytes behind the ids; ids outside the vocabulary give nothing.
    std::string decodeBytes(const std::vector<std::int64_t>& ids) const;
    std::optional<std::int64_t> tokenToId(const std::string& token) const;
    std::optional<std::string> idToToken(std::int64_t id) const;

private:
    BpeTokenizer() = default;

    std::optional<WhisperError> readVocabulary(const nlohmann::json& model);
    std::optional<WhisperError> readMerges(const nlohmann::json& model);
    std::optional<WhisperError> readAddedTokens(const nlohmann::json& data);

    void encodePiece(const std::string& piece, std::vector<std::int64_t>& ids) const;
    void encodePlain(const std::string& text, std::vector<std::int64_t>& ids) const;

    SortedTextTable m_vocabulary; // printable form to id
    TokenTexts m_tokens;          // id to printable form (or added text) and raw bytes
    SortedTextTable m_mergeRanks; // "left right" to rank
    std::vector<std::pair<std::string, std::int64_t>> m_addedTokens;   // longest first
    std::unordered_map<std::string, std::int64_t> m_addedIds;
};

} // namespace sottovox
