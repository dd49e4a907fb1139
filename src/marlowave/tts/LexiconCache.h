#pragma once

#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace marlowave {

// The pronunciation lexicon in memory: lower-case words and case-sensitive spellings to phoneme tokens,
// cut down to the tokens the vocabulary knows.
class LexiconCache {
public:
    using WordMap = std::map<std::string, std::vector<std::string>>;
    struct Footprint {
        std::size_t entries = 0;
        std::size_t tokens = 0;
        std::size_t utf16Units = 0;
    };
    static inline const std::string fileName = "us_lexicon_cache.json";
    // The largest cache file loaded; the conversion refuses to write a larger one.
    static constexpr std::uintmax_t maxFileBytes = 256u << 20;

    static LexiconCache& shared();

    // A cache loaded with a non-empty case-sensitive map is not read again.
    Status ensureLoaded(const std::string& directory, const std::set<std::string>& allowedTokens);
    // A cache missing, unreadable, over maxFileBytes or without lower-case words fails, saying which.
    Status loadCache(const std::string& path, const std::set<std::string>& allowedTokens);
    Footprint footprint() const;

    WordMap wordToPhonemes() const;
    WordMap caseSensitiveWordToPhonemes() const;
    bool isLoaded() const;

private:
    std::mutex m_loadMutex;  // one load at a time
    mutable std::mutex m_mutex;
    WordMap m_wordToPhonemes;
    WordMap m_caseSensitiveWordToPhonemes;
    bool m_isLoaded = false;
};

}
