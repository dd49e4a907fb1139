#pragma once

#include "TtsPreprocessingResult.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marlowave {

// Rewrites what the phoneme lookup cannot speak (separators, ranges, money, times, decimals, units,
// abbreviations, link aliases) and pulls out inline pronunciations. Pure; never fails.
class TtsTextPreprocessor {
public:
    static TtsPreprocessingResult preprocess(const std::string& text);

    static std::string removeThousandsSeparators(const std::string& text);
    static std::string expandRanges(const std::string& text);
    static std::string normalizeCurrency(const std::string& text);
    static std::string normalizeTimes(const std::string& text);
    // The whole part is spelled out in the current locale's words.
    static std::string normalizeDecimals(const std::string& text);
    static std::string normalizeUnits(const std::string& text, const std::vector<std::pair<std::string, std::string>>& table);
    static std::string pluralize(const std::string& word);
    static std::string expandAbbreviations(const std::string& text);
    static std::string applyAliasLinks(const std::string& text);
    static TtsPreprocessingResult extractPhoneticOverrides(const std::string& text);

    struct ParsedOverride {
        std::string word;
        std::string raw;
        std::vector<std::string> tokens;
        std::vector<std::string> scalarTokens;
        std::size_t next = 0;  // the character position right after ")"
    };
    // `characters` are grapheme clusters; `open` is the position of a "[".
    static std::optional<ParsedOverride> parsePhoneticOverride(const std::vector<std::string>& characters, std::size_t open);
    static std::pair<std::vector<std::string>, std::vector<std::string>> phonemeTokens(const std::string& phonemes);
    static bool containsEmoji(const std::string& character);

    static const std::vector<std::vector<std::pair<std::string, std::string>>>& unitTables();
};

}
