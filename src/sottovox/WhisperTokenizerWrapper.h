#pragma once

#include "BpeTokenizer.h"
#include "WhisperTokenizer.h"

#include <memory>

namespace sottovox {

// The Whisper tokenizer over a BPE tokenizer: special and language token ids resolved once (fixed
// ids stand in for texts the vocabulary lacks) and the word split that word timings group tokens by.
class WhisperTokenizerWrapper : public WhisperTokenizer {
public:
    WhisperTokenizerWrapper(std::shared_ptr<const BpeTokenizer> tokenizer, std::optional<std::string> tokenizerFolder = {});

    std::vector<std::int64_t> encodeText(const std::string& text) const override;
    std::string textFromTokens(const std::vector<std::int64_t>& tokens) const override;
    std::optional<std::int64_t> tokenToId(const std::string& token) const override;
    std::optional<std::string> idToToken(std::int64_t id) const override;
    const SpecialTokens& specialTokens() const override { return m_specialTokens; }
    const std::set<std::int64_t>& allLanguageTokens() const override { return m_allLanguageTokens; }
    // By characters for text in scripts written without spaces between words, else by spaces.
    WordSplit splitIntoWords(const std::vector<std::int64_t>& tokens) const override;

    // Runs of tokens that decode to whole characters; a trailing incomplete run is dropped.
    WordSplit splitWordsByUnicode(const std::vector<std::int64_t>& tokens) const;
    // Those runs joined into words that begin at a space, a punctuation mark or a special token.
    WordSplit splitWordsBySpaces(const std::vector<std::int64_t>& tokens) const;

    const std::optional<std::string>& tokenizerFolder() const { return m_tokenizerFolder; }

private:
    std::shared_ptr<const BpeTokenizer> m_tokenizer;
    std::optional<std::string> m_tokenizerFolder;
    SpecialTokens m_specialTokens;
    std::set<std::int64_t> m_allLanguageTokens;
};

} // namespace sottovox
