#pragma once

#include "TextChunk.h"
#include "TtsPhoneticOverride.h"
#include "marlowave/Result.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marlowave {

// Cuts a text into chunks that fit one model input: at sentences first, short sentences merged, long
// ones at clause punctuation, and otherwise between words; every word gets its phoneme tokens on the way.
class KokoroChunker {
public:
    using WordMap = std::map<std::string, std::vector<std::string>>;
    using Vocabulary = std::set<std::string>;

    struct AtomToken {
        std::string text;
        bool isWord = false;
        bool operator==(const AtomToken&) const = default;
    };

    struct Inputs {
        const WordMap& lower;
        const WordMap& caseSensitive;
        int capacity = 0;
        bool reserveOne = false;
        const Vocabulary& vocabulary;
        std::vector<TtsPhoneticOverride> overrides;
    };

    // The only errors are the grapheme-to-phoneme engine's.
    static Result<std::vector<TextChunk>> chunk(const std::string& text, const Inputs& inputs);

    static int budget(int capacity, bool reserveOne);
    static int mergeThreshold(int budget);

    static std::vector<AtomToken> atomize(const std::string& text);
    static bool isWordCharacter(const std::string& character);
    static std::string lookupKey(const std::string& word);
    // Lexicon maps, then the engine, then number words, then letter names; nothing (and the key noted
    // as missing) when none gives a usable token.
    static Result<std::optional<std::vector<std::string>>> resolvePhonemes(const std::string& word, const std::string& key,
                                                                           const WordMap& lower, const WordMap& caseSensitive,
                                                                           const Vocabulary& vocabulary,
                                                                           std::set<std::string>& missing);
    static std::optional<std::vector<std::string>> spellOutNumber(const std::string& text);
    static std::vector<std::string> overrideTokens(const TtsPhoneticOverride& phoneticOverride, const Vocabulary& vocabulary);
    static const std::map<std::string, std::vector<std::string>>& letterPhonemes();

    static std::string normalizeLineBreaks(const std::string& text);
    static std::vector<std::string> splitSentences(const std::string& text);
    static std::string joinSegments(const std::string& a, const std::string& b);
    static std::vector<std::string> splitAtClausePunctuation(const std::string& segment);
    static bool startsWithClosingMark(const std::string& text);
};

}
