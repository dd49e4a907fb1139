/*
 * Rewrites text for speech, spelling out money, times, decimals, units and abbreviations, and
 * collects the pronunciations written inline. Preprocess passes one string through a fixed chain
 * of regex steps, each reading the output of the one before, so their order is part of the
 * behaviour. Links of the form [word](target) come last: plain targets replace the link, and
 * targets between slashes become overrides. Those overrides refer to words by position, so the
 * text must not change once they have been extracted.
 */
#include "TtsTextPreprocessor.h"

#include "IcuRegex.h"
#include "IntegerText.h"
#include "UnicodeText.h"

#include <unicode/rbnf.h>

#include <cstdlib>
#include <map>

namespace marlowave {
namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

struct Currency {
    std::string major;
    std::string minor;
};

// Straight and typographic forms alike keep a word open in the override walk, so "don't" counts as
// one word.
const std::u32string apostrophes = U"'\u2019\u02BC\u201B\u2035\u2032";

// Joined into the pattern for spelled amounts in normalizeUnits. "point" is included so that the
// output of normalizeDecimals, such as "two point five", is recognised as an amount.
const std::vector<std::string> numberWords{
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
    "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty",
    "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand", "million", "billion",
    "trillion", "point"};

const Table abbreviations{{"vs", "versus"}, {"vs.", "versus"}, {"etc", "etcetera"}, {"etc.", "etcetera"},
                          {"e.g.", "for example"}, {"i.e.", "that is"}, {"Mr.", "Mister"}, {"Mrs.", "Missus"},
                          {"Dr.", "Doctor"}, {"Prof.", "Professor"}, {"St.", "Saint"}};

// Must know each symbol that the pattern in normalizeCurrency accepts, because the result is used
// there without a check.
std::optional<Currency> currencyFor(const std::string& symbol)
{
    if (symbol == "$")
        return Currency{"dollar", "cent"};
    if (symbol == "\u00A3")
        return Currency{"pound", "pence"};
    if (symbol == "\u20AC")
        return Currency{"euro", "cent"};
    return std::nullopt;
}

// Uses the process's default locale, so 12 becomes "twelve" only when that is English. An empty
// string means the formatter could not be built, and the caller then keeps the digits.
std::string spellOut(std::int64_t value)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat formatter(icu::URBNF_SPELLOUT, icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    formatter.format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// An empty character gives the null scalar, which is neither letter, number nor apostrophe and so
// cannot start a word.
char32_t firstScalar(const std::string& character)
{
    const std::u32string scalars = UnicodeText::toScalars(character);
    return scalars.empty() ? U'\0' : scalars.front();
}

bool isApostrophe(char32_t c)
{
    return apostrophes.find(c) != std::u32string::npos;
}

bool allCombiningMarks(const std::string& character)
{
    const std::u32string scalars = UnicodeText::toScalars(character);
    if (scalars.empty())
        return false;
    for (char32_t c : scalars) {
        if (!UnicodeText::isCombiningMark(c))
            return false;
    }
    return true;
}

// Tracks the word counter of the override walk.
struct WordCounter {
    // Words ended so far, which is also the index of the word now open or next to begin.
    std::int64_t count = 0;
    bool inWord = false;

    // A word is counted when it ends, not when it starts. Letters, numbers, apostrophes and emoji
    // open or continue one, combining marks change nothing, and anything else closes an open word.
    // A second space in a row finds no open word and adds nothing.
    void classify(const std::string& character)
    {
        const char32_t first = firstScalar(character);
        const bool letterLike = (U_GET_GC_MASK(static_cast<UChar32>(first)) & U_GC_L_MASK) != 0
            || UnicodeText::isNumeric(first) || isApostrophe(first);
        if (letterLike || TtsTextPreprocessor::containsEmoji(character)) {
            inWord = true;
        } else if (inWord && !allCombiningMarks(character)) {
            ++count;
            inWord = false;
        }
    }
};

}

// Separators go first because the later number patterns expect unbroken digits: "$1,500" would
// otherwise match as "$1". Ranges are split before currency puts words behind the numbers, and
// decimals are spelled before units, which accept spelled amounts. Extraction stays last, as any
// later rewrite could shift the word indices.
TtsPreprocessingResult TtsTextPreprocessor::preprocess(const std::string& text)
{
    std::string current = removeThousandsSeparators(text);
    current = expandRanges(current);
    current = normalizeCurrency(current);
    current = normalizeTimes(current);
    current = normalizeDecimals(current);
    for (const Table& table : unitTables())
        current = normalizeUnits(current, table);
    current = expandAbbreviations(current);
    current = applyAliasLinks(current);
    return extractPhoneticOverrides(current);
}

// Takes the number together with the character on either side, so both are put back around the
// digits: "(1,250)" becomes "(1250)".
std::string TtsTextPreprocessor::removeThousandsSeparators(const std::string& text)
{
    static const IcuRegex pattern("(^|[^\\d])(\\d+(?:,\\d+)*)([^\\d]|$)");
    return pattern.replaceEach(text, [](const IcuRegex::Match& match) {
        std::string digits = match.group(2);
        std::erase(digits, ',');
        return match.group(1) + digits + match.group(3);
    });
}

// The symbol stays with its number, so "$5-$10" becomes "$5 to $10" and normalizeCurrency can then
// treat each amount separately.
std::string TtsTextPreprocessor::expandRanges(const std::string& text)
{
    static const IcuRegex pattern("([\\$\u00A3\u20AC]?\\d+)-([\\$\u00A3\u20AC]?\\d+)");
    return pattern.replaceAll(text, "$1 to $2");
}

// "$1.50" becomes "1 dollar and 50 cents", "$3.00" becomes "3 dollars" and "$5 million" becomes "5
// million dollars".
std::string TtsTextPreprocessor::normalizeCurrency(const std::string& text)
{
    static const IcuRegex pattern(
        "[\\$\u00A3\u20AC]\\d+(?:\\.\\d+)?(?:\\ hundred|\\ thousand|\\ (?:[bm]|tr)illion)*\\b|[\\$\u00A3\u20AC]\\d+\\.\\d\\d?\\b");
    return pattern.replaceEach(text, [](const IcuRegex::Match& match) {
        // Split into scalars because the pound and euro signs take several bytes in UTF-8; cutting
        // one byte off would leave a broken character.
        const std::u32string scalars = UnicodeText::toScalars(match.group(0));
        const std::optional<Currency> currency = currencyFor(UnicodeText::fromScalar(scalars.front()));
        const std::string rest = UnicodeText::fromScalars(std::u32string_view(scalars).substr(1));
        const std::size_t dot = rest.find('.');
        const std::string whole = rest.substr(0, dot);
        std::string fraction = "0";
        // Without a second dot, find returns npos and the count comes out larger than the string,
        // so substr takes everything after the first dot.
        if (dot != std::string::npos)
            fraction = rest.substr(dot + 1, rest.find('.', dot + 1) - dot - 1);
        const std::string major = currency->major + (IntegerText::parse(whole) == 1 ? "" : "s");
        if (IntegerText::parse(fraction) == 0)
            return whole + " " + major;
        return whole + " " + major + " and " + fraction + " " + currency->minor + "s";
    });
}

std::string TtsTextPreprocessor::normalizeTimes(const std::string& text)
{
    // Only hours 1 to 12 with two-digit minutes match, so "13:30" is left as it stands.
    static const IcuRegex pattern("\\b(?:[1-9]|1[0-2]):[0-5]\\d\\b");
    return pattern.replaceEach(text, [](const IcuRegex::Match& match) {
        const std::string time = match.group(0);
        const std::size_t colon = time.find(':');
        const std::int64_t hour = IntegerText::parse(time.substr(0, colon)).value_or(0);
        const std::int64_t minute = IntegerText::parse(time.substr(colon + 1)).value_or(0);
        // "7:00" gives "7 o'clock", "7:05" gives "7 oh 5" and "7:30" gives "7 30".
        if (minute == 0)
            return std::to_string(hour) + " o'clock";
        if (minute < 10)
            return std::to_string(hour) + " oh " + std::to_string(minute);
        return std::to_string(hour) + " " + std::to_string(minute);
    });
}

// The whole part is read as a number and the fraction digit by digit, so "3.14" becomes "three
// point one four" under an English locale.
std::string TtsTextPreprocessor::normalizeDecimals(const std::string& text)
{
    static const IcuRegex pattern("\\b\\d*\\.\\d+(?=\\s|[a-zA-Z]|$)");
    static const std::map<char, std::string> digitWords{{'0', "zero"}, {'1', "one"}, {'2', "two"}, {'3', "three"},
                                                        {'4', "four"}, {'5', "five"}, {'6', "six"}, {'7', "seven"},
                                                        {'8', "eight"}, {'9', "nine"}};
    return pattern.replaceEach(text, [](const IcuRegex::Match& match) {
        const std::string number = match.group(0);
        const std::size_t dot = number.find('.');
        std::string whole = number.substr(0, dot);
        if (!whole.empty()) {
            // If the whole part cannot be parsed or spelled, its digits are kept.
            if (const auto value = IntegerText::parse(whole)) {
                const std::string words = spellOut(*value);
                if (!words.empty())
                    whole = words;
            }
        }
        std::string fraction;
        for (char c : number.substr(dot + 1)) {
            const auto word = digitWords.find(c);
            if (word == digitWords.end())
                continue;
            fraction += (fraction.empty() ? "" : " ") + word->second;
        }
        std::string out = whole + " point " + fraction;
        // Keeps a unit written against the number apart: "2.5kg" becomes "two point five kg", and
        // the spelled pattern in normalizeUnits needs that space.
        if (match.following && (U_GET_GC_MASK(static_cast<UChar32>(*match.following)) & U_GC_L_MASK) != 0)
            out += " ";
        return out;
    });
}

// Each entry runs twice over the text, first for digits and then for spelled amounts: "5kg" gives
// "5 kilograms" and "two point five kg" gives "two point five kilograms". The word boundary at the
// end stops "g" from matching in "5 gal".
std::string TtsTextPreprocessor::normalizeUnits(const std::string& text, const Table& table)
{
    static const std::string alternatives = [] {
        std::string joined;
        for (const std::string& word : numberWords)
            joined += (joined.empty() ? "" : "|") + IcuRegex::escaped(word);
        return joined;
    }();
    std::string current = text;
    for (const auto& [abbreviation, word] : table) {
        const std::string escaped = IcuRegex::escaped(abbreviation);
        const IcuRegex numeric("\\b(\\d+(?:\\.\\d+)?)\\s*" + escaped + "\\b");
        current = numeric.replaceEach(current, [&word](const IcuRegex::Match& match) {
            const std::string amount = match.group(1);
            char* end = nullptr;
            // Only an amount equal to 1 keeps the singular, so "0 kg" gives "0 kilograms". An
            // amount that strtod does not read to its end also stays singular.
            const double value = std::strtod(amount.c_str(), &end);
            const bool parsed = end && *end == '\0' && !amount.empty();
            return amount + " " + (parsed && value != 1.0 ? pluralize(word) : word);
        });
        const IcuRegex spelled("\\b((?:" + alternatives + ")(?:\\s+(?:" + alternatives + "))*)\\s+" + escaped + "\\b", true);
        current = spelled.replaceEach(current, [&word](const IcuRegex::Match& match) {
            const std::string amount = match.group(1);
            return amount + " " + (amount == "one" ? word : pluralize(word));
        });
    }
    return current;
}

// Works by ending alone, and the first matching rule wins: "inch" gives "inches", and a final y
// becomes "ies" only after a letter that is not a vowel. Words that match no rule take a plain s,
// as in "grams".
std::string TtsTextPreprocessor::pluralize(const std::string& word)
{
    const auto endsWith = [&word](std::string_view suffix) { return word.ends_with(suffix); };
    if (endsWith("s") || endsWith("x") || endsWith("ch") || endsWith("sh"))
        return word + "es";
    if (word.size() > 1 && endsWith("y")) {
        const char before = word[word.size() - 2];
        if (std::string_view("aeiou").find(before) != std::string_view::npos)
            return word + "s";
        return word.substr(0, word.size() - 1) + "ies";
    }
    if (endsWith("f"))
        return word.substr(0, word.size() - 1) + "ves";
    if (endsWith("fe"))
        return word.substr(0, word.size() - 2) + "ves";
    return word + "s";
}

// The word boundaries leave longer words alone, such as the "etc" inside "fetch". Each entry sees
// the text as the entries before it left it.
std::string TtsTextPreprocessor::expandAbbreviations(const std::string& text)
{
    std::string current = text;
    for (const auto& [abbreviation, expansion] : abbreviations) {
        const IcuRegex pattern("\\b" + IcuRegex::escaped(abbreviation) + "\\b", true);
        current = pattern.replaceEach(current, [&expansion](const IcuRegex::Match&) { return expansion; });
    }
    return current;
}

std::string TtsTextPreprocessor::applyAliasLinks(const std::string& text)
{
    // Avoids the regex for text that cannot contain a link.
    if (text.find('[') == std::string::npos || text.find("](") == std::string::npos)
        return text;
    // The label may have up to 256 characters and no brackets, the target up to 512 and no closing
    // parenthesis; a longer link is left untouched.
    static const IcuRegex pattern("\\[[^\\[\\]]{1," + std::to_string(256) + "}\\]\\(\\s*([^\\)]{1," + std::to_string(512)
                                  + "}?)\\s*\\)");
    return pattern.replaceEach(text, [](const IcuRegex::Match& match) {
        const std::string target = UnicodeText::trim(match.group(1));
        // A target between slashes is a pronunciation, so the link is returned whole for
        // extractPhoneticOverrides. Asking for two characters keeps a lone slash from passing as
        // both the opening and the closing one.
        if (UnicodeText::toScalars(target).size() >= 2 && target.front() == '/' && target.back() == '/')
            return match.group(0);
        return target;
    });
}

// Copies the text while counting words, replacing each valid override by its label. "say [hi](/h/)
// now" yields "say hi now" with one override at word index 1. A bracket that does not parse, or
// whose label is blank, is copied as an ordinary character and the walk goes on right after it.
TtsPreprocessingResult TtsTextPreprocessor::extractPhoneticOverrides(const std::string& text)
{
    if (text.find('[') == std::string::npos)
        return {text, {}};
    const std::vector<std::string> characters = UnicodeText::characters(text);
    TtsPreprocessingResult result;
    WordCounter counter;
    for (std::size_t i = 0; i < characters.size();) {
        if (characters[i] == "[") {
            if (const auto parsed = parsePhoneticOverride(characters, i)) {
                const std::string word = UnicodeText::nfc(UnicodeText::trim(parsed->word));
                if (!word.empty()) {
                    // A word that runs straight into the bracket is closed here, so the label gets
                    // an index of its own: in "pre[fix](/f/)" the override has index 1.
                    if (counter.inWord)
                        ++counter.count;
                    TtsPhoneticOverride item{counter.count, parsed->tokens, parsed->scalarTokens, parsed->raw, word};
                    counter.inWord = false;
                    // The label goes through the same counter as ordinary text, otherwise later
                    // overrides would get too low an index. A label of several words is filed
                    // under the index of its first.
                    for (const std::string& character : UnicodeText::characters(word)) {
                        result.text += character;
                        counter.classify(character);
                    }
                    result.phoneticOverrides.push_back(std::move(item));
                    i = parsed->next;
                    continue;
                }
            }
        }
        result.text += characters[i];
        counter.classify(characters[i]);
        ++i;
    }
    return result;
}

// Reads [label](/phonemes/) from the bracket at open, or returns nothing if any part is missing.
// For "[hi](/h/)" with open at 0, close is 3, end is 8 and next is 9, the first character after
// the link.
std::optional<TtsTextPreprocessor::ParsedOverride> TtsTextPreprocessor::parsePhoneticOverride(
    const std::vector<std::string>& characters, std::size_t open)
{
    std::size_t close = open + 1;
    while (close < characters.size() && characters[close] != "]") {
        // Giving up at a second bracket lets the caller try again from that one, so in "[a
        // [b](/x/)" the inner link is still found.
        if (characters[close] == "[")
            return std::nullopt;
        ++close;
    }
    if (close >= characters.size() || close + 1 >= characters.size() || characters[close + 1] != "(")
        return std::nullopt;
    std::size_t end = close + 2;
    while (end < characters.size() && characters[end] != ")")
        ++end;
    if (end >= characters.size())
        return std::nullopt;
    std::string content;
    for (std::size_t i = close + 2; i < end; ++i)
        content += characters[i];
    const std::vector<std::string> trimmed = UnicodeText::characters(UnicodeText::trim(content));
    if (trimmed.empty() || trimmed.front() != "/" || trimmed.back() != "/")
        return std::nullopt;
    std::string inner;
    // Drops the slash at both ends. A single slash passes the test above but leaves nothing here,
    // so the empty check rejects it.
    for (std::size_t i = 1; i + 1 < trimmed.size(); ++i)
        inner += trimmed[i];
    const std::string raw = UnicodeText::trim(inner);
    if (raw.empty())
        return std::nullopt;
    auto [tokens, scalarTokens] = phonemeTokens(raw);
    if (tokens.empty() && scalarTokens.empty())
        return std::nullopt;
    std::string word;
    for (std::size_t i = open + 1; i < close; ++i)
        word += characters[i];
    return ParsedOverride{word, raw, std::move(tokens), std::move(scalarTokens), end + 1};
}

// Offers two splits of the same phonemes, by white space and by scalar. "a b" gives the tokens "a"
// and "b", with the space kept among the scalar tokens; "ab" gives one token "ab" and the scalar
// tokens "a" and "b".
std::pair<std::vector<std::string>, std::vector<std::string>> TtsTextPreprocessor::phonemeTokens(const std::string& phonemes)
{
    const std::string trimmed = UnicodeText::trim(phonemes);
    if (trimmed.empty())
        return {};
    std::vector<std::string> scalarTokens;
    for (char32_t c : UnicodeText::toScalars(trimmed))
        scalarTokens.push_back(UnicodeText::fromScalar(c));
    std::vector<std::string> tokens = UnicodeText::splitAtWhiteSpace(trimmed);
    if (tokens.size() < 2)
        tokens = {trimmed};
    return {std::move(tokens), std::move(scalarTokens)};
}

// One emoji scalar is enough, since a character may consist of several scalars.
bool TtsTextPreprocessor::containsEmoji(const std::string& character)
{
    for (char32_t c : UnicodeText::toScalars(character)) {
        if (UnicodeText::isEmoji(c))
            return true;
    }
    return false;
}

// Tables and entries are applied in this order, each to the result of the last, so an expansion
// can meet a later entry: "1 t" becomes "1 ton", which the "ton" entry maps to itself. Such
// self-mapped entries also supply the plural, turning "2 cup" into "2 cups".
const std::vector<Table>& TtsTextPreprocessor::unitTables()
{
    static const std::vector<Table> tables{
        {{"g", "gram"}, {"kg", "kilogram"}, {"mg", "milligram"}, {"lb", "pound"}, {"lbs", "pounds"}, {"oz", "ounce"},
         {"t", "ton"}, {"ton", "ton"}},
        {{"ml", "milliliter"}, {"l", "liter"}, {"cl", "centiliter"}, {"dl", "deciliter"}, {"fl oz", "fluid ounce"},
         {"cup", "cup"}, {"pt", "pint"}, {"qt", "quart"}, {"gal", "gallon"}, {"tsp", "teaspoon"}, {"tbsp", "tablespoon"}},
        {{"mm", "millimeter"}, {"cm", "centimeter"}, {"m", "meter"}, {"km", "kilometer"}, {"in", "inch"}, {"ft", "foot"},
         {"yd", "yard"}, {"mi", "mile"}},
        {{"\u00B0C", "degrees Celsius"}, {"\u00B0F", "degrees Fahrenheit"}, {"\u00B0K", "degrees Kelvin"},
         {"C", "degrees Celsius"}, {"F", "degrees Fahrenheit"}},
        {{"s", "second"}, {"sec", "second"}, {"min", "minute"}, {"hr", "hour"}, {"h", "hour"}}};
    return tables;
}

}
