/*
 * Adapts a BPE tokenizer to what the pipeline asks for and groups tokens into words. Special ids
 * are resolved in the constructor, and specialTokenBegin then serves as the border between text
 * and special tokens. splitIntoWords picks the method by script: splitWordsByUnicode forms runs of
 * whole characters, and splitWordsBySpaces builds on those runs. Encoding, decoding and id lookup
 * pass straight through to the wrapped tokenizer.
 */
#include "WhisperTokenizerWrapper.h"

#include "Constants.h"
#include "Utf8Text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <map>

namespace sottovox {

namespace {

SpecialTokens resolveSpecialTokens(const BpeTokenizer& tokenizer)
{
    const auto id = [&](const char* text, std::int64_t fallback) { return tokenizer.tokenToId(text).value_or(fallback); };
    SpecialTokens t;
    t.endToken = id("<|endoftext|>", 50257);
    t.englishToken = id("<|en|>", 50259);
    t.noSpeechToken = id("<|nospeech|>", 50362);
    t.noTimestampsToken = id("<|notimestamps|>", 50363);
    // Looked up by the same text as endToken, so the end token is itself the first id treated as
    // special.
    t.specialTokenBegin = id("<|endoftext|>", 50257);
    t.startOfPreviousToken = id("<|startofprev|>", 50361);
    t.startOfTranscriptToken = id("<|startoftranscript|>", 50258);
    t.timeTokenBegin = id("<|0.00|>", 50364);
    t.transcribeToken = id("<|transcribe|>", 50359);
    t.translateToken = id("<|translate|>", 50358);
    t.whitespaceToken = id(" ", 220);
    return t;
}

// Scripts written without spaces between words: their text is split by characters.
bool writtenWithoutSpaces(UScriptCode script)
{
    return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_THAI ||
           script == USCRIPT_LAO || script == USCRIPT_MYANMAR;
}

// The script most of the text's letters are written in; common and inherited characters do not count.
UScriptCode dominantScript(const std::string& text)
{
    std::map<UScriptCode, int> counts;
    for (char32_t c : Utf8Text::codePoints(text)) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN)
            ++counts[script];
    }
    // Text with no countable script stays USCRIPT_COMMON, which sends it to the split by spaces.
    UScriptCode best = USCRIPT_COMMON;
    int most = 0;
    // On a tie the script with the lower code wins, because the map is ordered and the comparison
    // is strict.
    for (const auto& [script, count] : counts)
        if (count > most) {
            best = script;
            most = count;
        }
    return best;
}

// Blanks around the mark are ignored, so " ," counts. "..." does not, as it holds three code
// points, and is joined to the word before it.
bool isLonePunctuation(const std::string& text)
{
    const std::vector<char32_t> cp = Utf8Text::codePoints(Utf8Text::trimmedBlanks(text));
    return cp.size() == 1 && u_ispunct(UChar32(cp[0]));
}

} // namespace

// The special tokens are resolved through m_tokenizer, since the parameter has already been moved
// from. That relies on m_tokenizer being declared before m_specialTokens, and the pointer must not
// be null.
WhisperTokenizerWrapper::WhisperTokenizerWrapper(std::shared_ptr<const BpeTokenizer> tokenizer,
                                                 std::optional<std::string> tokenizerFolder)
    : m_tokenizer(std::move(tokenizer)), m_tokenizerFolder(std::move(tokenizerFolder)),
      m_specialTokens(resolveSpecialTokens(*m_tokenizer))
{
    // Codes the vocabulary lacks are left out without a fallback, as are those whose id does not
    // lie above the special border.
    for (const std::string& code : Constants::languageCodes())
        if (const auto id = m_tokenizer->tokenToId("<|" + code + "|>"); id && *id > m_specialTokens.specialTokenBegin)
            m_allLanguageTokens.insert(*id);
}

std::vector<std::int64_t> WhisperTokenizerWrapper::encodeText(const std::string& text) const
{
    return m_tokenizer->encode(text);
}

std::string WhisperTokenizerWrapper::textFromTokens(const std::vector<std::int64_t>& tokens) const
{
    return m_tokenizer->decode(tokens);
}

std::optional<std::int64_t> WhisperTokenizerWrapper::tokenToId(const std::string& token) const
{
    return m_tokenizer->tokenToId(token);
}

std::optional<std::string> WhisperTokenizerWrapper::idToToken(std::int64_t id) const
{
    return m_tokenizer->idToToken(id);
}

WordSplit WhisperTokenizerWrapper::splitWordsByUnicode(const std::vector<std::int64_t>& tokens) const
{
    WordSplit split;
    if (tokens.empty())
        return split;
    const std::string whole = textFromTokens(tokens);
    const std::string replacement = Utf8Text::replacementCharacter;
    std::vector<std::int64_t> run;
    // Byte offset in `whole` where the current run begins. It stays correct as long as the runs
    // decoded one by one join up to the whole text.
    size_t endedBytes = 0;
    for (std::int64_t token : tokens) {
        run.push_back(token);
        // The run is decoded again from its first token each time, as a character may be spread
        // over several tokens. If the first of two decodes to U+FFFD where the whole text has "€",
        // the run goes on, and it ends once both decode to "€".
        const std::string text = textFromTokens(run);
        const size_t mark = text.find(replacement);
        // A run with U+FFFD still ends when the whole text has U+FFFD at the same place: it is really there.
        const size_t place = endedBytes + mark;
        if (mark != std::string::npos && whole.compare(place, replacement.size(), replacement) != 0)
            continue;
        endedBytes += text.size();
        split.first.push_back(text);
        split.second.push_back(run);
        run.clear();
    }
    return split;
}

WordSplit WhisperTokenizerWrapper::splitWordsBySpaces(const std::vector<std::int64_t>& tokens) const
{
    const WordSplit pieces = splitWordsByUnicode(tokens);
    WordSplit words;
    for (size_t i = 0; i < pieces.first.size(); ++i) {
        const std::string& text = pieces.first[i];
        const std::vector<std::int64_t>& group = pieces.second[i];
        // A run holds at least one token, so front() is valid; its first token decides for the
        // whole group.
        const bool special = group.front() >= m_specialTokens.specialTokenBegin;
        const bool startsWithSpace = !text.empty() && text[0] == ' ';
        // The empty check lets the first piece open a word whatever it is, so back() below has
        // something to extend. The pieces " Hel", "lo", "," and " world" become " Hello", "," and
        // " world".
        if (special || startsWithSpace || isLonePunctuation(text) || words.first.empty()) {
            words.first.push_back(text);
            words.second.push_back(group);
        } else {
            words.first.back() += text;
            words.second.back().insert(words.second.back().end(), group.begin(), group.end());
        }
    }
    return words;
}

WordSplit WhisperTokenizerWrapper::splitIntoWords(const std::vector<std::int64_t>& tokens) const
{
    // Special tokens are left out of the script decision, since the Latin letters in a text such
    // as <|startoftranscript|> could outweigh a short phrase. The split itself gets the full list,
    // so those tokens still appear in the result.
    std::vector<std::int64_t> textTokens;
    for (std::int64_t token : tokens)
        if (token < m_specialTokens.specialTokenBegin)
            textTokens.push_back(token);
    if (writtenWithoutSpaces(dominantScript(textFromTokens(textTokens))))
        return splitWordsByUnicode(tokens);
    return splitWordsBySpaces(tokens);
}

} // namespace sottovox
