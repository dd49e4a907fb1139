// Word atoms, lookup keys and the chain of phoneme sources of the chunker.
#include "KokoroChunker.h"

#include "EspeakG2P.h"
#include "IntegerText.h"
#include "UnicodeText.h"

#include <unicode/rbnf.h>

namespace marlowave {
namespace {

// Cuts text into words and single symbols and finds the phoneme tokens of a word. atomize uses
// isWordCharacter to decide what belongs together, and lookupKey reduces a word to the key that
// the dictionaries are searched with. resolvePhonemes takes word and key through the
// case-sensitive map, the lower-case map, the engine, the spelled-out number and the letter table,
// in that order. The tokens it returns have passed the vocabulary filter, and a key that yields
// none goes into the caller's missing set.
const std::u32string apostrophes = U"'\u2019\u02BC\u201B\u2035\u2032";
const std::string espeakVoice = "en-us";

// Order and duplicates survive, while tokens outside the vocabulary drop out silently. The result
// can therefore be empty for a non-empty input, which is why callers test it again after
// filtering.
std::vector<std::string> filtered(const std::vector<std::string>& tokens, const KokoroChunker::Vocabulary& vocabulary)
{
    std::vector<std::string> kept;
    for (const std::string& token : tokens) {
        if (vocabulary.count(token))
            kept.push_back(token);
    }
    return kept;
}

// The pointer refers into the map itself, so it is usable only while that map lives and keeps the
// entry.
const std::vector<std::string>* entry(const KokoroChunker::WordMap& map, const std::string& word)
{
    const auto found = map.find(word);
    return found == map.end() ? nullptr : &found->second;
}

// The engine's phonemes for one word mapped onto the vocabulary; empty when nothing maps.
Result<std::vector<std::string>> engineTokens(const std::string& word, const KokoroChunker::Vocabulary& vocabulary)
{
    auto phonemes = EspeakG2P::shared().phonemize(word, espeakVoice);
    if (!phonemes)
        return phonemes.error();
    // No phonemes for the word is not an error: the empty list lets the caller try its next
    // source, whereas an engine failure above ends the lookup.
    if (!phonemes.value())
        return std::vector<std::string>{};
    return EspeakG2P::mapToVocabulary(*phonemes.value(), vocabulary);
}

// Tokens of a spelled-out number, words joined by " "; nothing when any word has no usable tokens.
Result<std::optional<std::vector<std::string>>> numberTokens(const std::vector<std::string>& words,
                                                             const KokoroChunker::WordMap& lower,
                                                             const KokoroChunker::Vocabulary& vocabulary)
{
    std::vector<std::string> joined;
    for (const std::string& word : words) {
        std::vector<std::string> tokens;
        // A dictionary entry settles the word even when its tokens do not survive the filter
        // below; the engine is asked only for words the map lacks.
        if (const auto* known = lower.empty() ? nullptr : entry(lower, word)) {
            tokens = *known;
        } else {
            auto mapped = engineTokens(word, vocabulary);
            if (!mapped)
                return mapped.error();
            if (!mapped.value().empty()) {
                tokens = mapped.value();
            } else if (const auto letter = KokoroChunker::letterPhonemes().find(word); letter != KokoroChunker::letterPhonemes().end()) {
                tokens = letter->second;
            } else {
                return std::optional<std::vector<std::string>>();
            }
        }
        tokens = filtered(tokens, vocabulary);
        // One word without tokens gives up the whole number, so "21" is never spoken as "twenty"
        // alone.
        if (tokens.empty())
            return std::optional<std::vector<std::string>>();
        if (!joined.empty())
            joined.push_back(" ");
        joined.insert(joined.end(), tokens.begin(), tokens.end());
    }
    // The words are already filtered, so this pass only matters for the " " separators: a
    // vocabulary without that token gets the words run together.
    joined = filtered(joined, vocabulary);
    if (joined.empty())
        return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(std::move(joined));
}

}

// White space ends a word and is dropped, word characters collect in the buffer, and anything else
// ends the word and becomes an atom of its own, flagged false. "Hi, you" gives "Hi" (true), ","
// (false) and "you" (true).
std::vector<KokoroChunker::AtomToken> KokoroChunker::atomize(const std::string& text)
{
    std::vector<AtomToken> atoms;
    std::string buffer;
    const auto flush = [&] {
        if (!buffer.empty())
            atoms.push_back({buffer, true});
        buffer.clear();
    };
    for (const std::string& character : UnicodeText::characters(text)) {
        if (UnicodeText::isWhiteSpaceCharacter(character)) {
            flush();
        } else if (isWordCharacter(character)) {
            const std::u32string scalars = UnicodeText::toScalars(character);
            // The apostrophe variants all become the ASCII one, so a word has one spelling in the
            // dictionaries whichever the text used. A character of several scalars is kept as it
            // is.
            const bool apostrophe = scalars.size() == 1 && apostrophes.find(scalars.front()) != std::u32string::npos;
            buffer += apostrophe ? std::string("'") : character;
        } else {
            flush();
            atoms.push_back({character, false});
        }
    }
    flush();
    return atoms;
}

bool KokoroChunker::isWordCharacter(const std::string& character)
{
    const std::u32string scalars = UnicodeText::toScalars(character);
    if (scalars.empty())
        return false;
    const char32_t first = scalars.front();
    // Only the first scalar is tested here, so a letter followed by combining marks still counts
    // as a letter. The emoji test further down looks at every scalar.
    if ((U_GET_GC_MASK(static_cast<UChar32>(first)) & U_GC_L_MASK) != 0 || UnicodeText::isNumeric(first))
        return true;
    if (scalars.size() == 1 && apostrophes.find(first) != std::u32string::npos)
        return true;
    for (char32_t c : scalars) {
        if (UnicodeText::isEmoji(c))
            return true;
    }
    return false;
}

// Lowercasing comes before the filter, so the key characters are judged in their final form. The
// key is empty when no character qualifies.
std::string KokoroChunker::lookupKey(const std::string& word)
{
    std::u32string kept;
    for (char32_t c : UnicodeText::toScalars(UnicodeText::lowercased(word))) {
        if (UnicodeText::isKeyCharacter(c))
            kept.push_back(c);
    }
    return UnicodeText::fromScalars(kept);
}

// The first source that knows the word decides. An engine failure is returned as an error and
// leaves the missing set alone; a word that simply has no usable tokens returns an empty optional
// and has its key recorded.
Result<std::optional<std::vector<std::string>>> KokoroChunker::resolvePhonemes(const std::string& word, const std::string& key,
                                                                               const WordMap& lower,
                                                                               const WordMap& caseSensitive,
                                                                               const Vocabulary& vocabulary,
                                                                               std::set<std::string>& missing)
{
    using Found = std::optional<std::vector<std::string>>;
    const auto missingKey = [&]() -> Result<Found> {
        missing.insert(key);
        return Found();
    };
    const std::vector<std::string>* known = nullptr;
    // The spelling as written goes first, so an entry that depends on capitals wins over the one
    // for the reduced key.
    if (!caseSensitive.empty()) {
        known = entry(caseSensitive, word);
        if (!known)
            known = entry(caseSensitive, key);
    }
    if (!known && !lower.empty())
        known = entry(lower, key);
    // An entry whose tokens all lie outside the vocabulary ends as missing; the engine is not
    // asked in its place.
    if (known) {
        std::vector<std::string> tokens = filtered(*known, vocabulary);
        return tokens.empty() ? missingKey() : Result<Found>(Found(std::move(tokens)));
    }
    auto mapped = engineTokens(key, vocabulary);
    if (!mapped)
        return mapped.error();
    if (!mapped.value().empty()) {
        std::vector<std::string> tokens = filtered(mapped.value(), vocabulary);
        return tokens.empty() ? missingKey() : Result<Found>(Found(std::move(tokens)));
    }
    // Reached only when the engine gave nothing for the key. A number that cannot be voiced
    // completely falls through to the letter table.
    if (const auto words = spellOutNumber(key)) {
        auto tokens = numberTokens(*words, lower, vocabulary);
        if (!tokens)
            return tokens.error();
        if (tokens.value())
            return tokens.value();
    }
    if (const auto letter = letterPhonemes().find(key); letter != letterPhonemes().end()) {
        std::vector<std::string> tokens = filtered(letter->second, vocabulary);
        if (!tokens.empty())
            return Found(std::move(tokens));
    }
    return missingKey();
}

// "21" is formatted as "twenty-one", split at the hyphen and returned as {"twenty", "one"}. Every
// scalar must be a decimal digit, so a sign or a decimal point gives nothing, as do empty text and
// digits that do not parse.
std::optional<std::vector<std::string>> KokoroChunker::spellOutNumber(const std::string& text)
{
    const std::u32string scalars = UnicodeText::toScalars(text);
    if (scalars.empty())
        return std::nullopt;
    for (char32_t c : scalars) {
        if (!UnicodeText::isDecimalDigit(c))
            return std::nullopt;
    }
    const auto value = IntegerText::parse(text);
    if (!value)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat formatter(icu::URBNF_SPELLOUT, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString spelled;
    formatter.format(static_cast<int64_t>(*value), spelled);
    std::string words;
    spelled.toUTF8String(words);
    // Hyphens become spaces so that the split below yields separate words, each of which can be
    // looked up by itself.
    for (char& c : words) {
        if (c == '-')
            c = ' ';
    }
    std::vector<std::string> parts = UnicodeText::splitAtWhiteSpace(UnicodeText::lowercased(words));
    if (parts.empty())
        return std::nullopt;
    return parts;
}

std::vector<std::string> KokoroChunker::overrideTokens(const TtsPhoneticOverride& phoneticOverride, const Vocabulary& vocabulary)
{
    // One token known to the vocabulary is enough to take this path, and the unknown ones beside
    // it are dropped. Mapping is tried only when none is known, and the scalar tokens only when
    // mapping gives nothing either.
    std::vector<std::string> tokens = filtered(phoneticOverride.tokens, vocabulary);
    if (!tokens.empty())
        return tokens;
    tokens = EspeakG2P::mapToVocabulary(phoneticOverride.tokens, vocabulary);
    if (!tokens.empty())
        return tokens;
    if (!phoneticOverride.scalarTokens.empty())
        return EspeakG2P::mapToVocabulary(phoneticOverride.scalarTokens, vocabulary);
    return {};
}

const std::map<std::string, std::vector<std::string>>& KokoroChunker::letterPhonemes()
{
    // Built once on first use, so the returned reference and iterators into it stay valid for
    // later lookups. Keys are lower-case letters, and callers filter the tokens against their
    // vocabulary.
    static const std::map<std::string, std::vector<std::string>> table{
        {"a", {"e", "\u026A"}}, {"b", {"b", "i"}}, {"c", {"s", "i"}}, {"d", {"d", "i"}}, {"e", {"i"}},
        {"f", {"\u025B", "f"}}, {"g", {"\u02A4", "i"}}, {"h", {"e", "\u026A", "\u02A7"}}, {"i", {"a", "\u026A"}},
        {"j", {"\u02A4", "e"}}, {"k", {"k", "e"}}, {"l", {"\u025B", "l"}}, {"m", {"\u025B", "m"}},
        {"n", {"\u025B", "n"}}, {"o", {"o"}}, {"p", {"p", "i"}}, {"q", {"k", "j", "u"}}, {"r", {"\u0251", "r"}},
        {"s", {"\u025B", "s"}}, {"t", {"t", "i"}}, {"u", {"j", "u"}}, {"v", {"v", "i"}},
        {"w", {"d", "\u028C", "b", "\u0259l", "j", "u"}}, {"x", {"\u025B", "k", "s"}}, {"y", {"w", "a", "\u026A"}},
        {"z", {"z", "i"}}};
    return table;
}

}
