/*
 * Loads a byte-level BPE tokenizer from its JSON files and converts between text and token ids.
 * Loading fills the vocabulary, then the merge ranks, then the added tokens, and hands out the
 * finished object as const. Encoding cuts out added tokens first, splits the text between them
 * into word-like pieces, and joins the bytes of each piece by merge rank until no known pair is
 * left. Vocabulary entries are spelled in a printable alphabet with one character per byte, so
 * encoding translates bytes into it and loading stores the raw bytes for decoding. Faults in the
 * JSON come back as errors that name the field.
 */
#include "BpeTokenizer.h"

#include "Utf8Text.h"

#include "mlrt/RegularFile.h"
#include "mlrt/whisper/TokenizerJson.h"

#include <unicode/uchar.h>

#include <filesystem>
#include <limits>

namespace sottovox {

namespace {

using Json = nlohmann::json;

WhisperError tokenizerError(const std::string& message)
{
    return WhisperError(WhisperError::Kind::tokenizerUnavailable, message);
}

// The inverse of the library's byte alphabet, from printable character back to byte. It is built
// on first use and shared from then on.
const std::unordered_map<char32_t, unsigned char>& characterBytes()
{
    static const std::unordered_map<char32_t, unsigned char> table = [] {
        std::unordered_map<char32_t, unsigned char> bytes;
        for (size_t b = 0; b < 256; ++b)
            bytes.emplace(char32_t(mlrt::TokenizerJson::byteCharacters()[b]), static_cast<unsigned char>(b));
        return bytes;
    }();
    return table;
}

// The raw bytes of a vocabulary entry; text outside the byte alphabet stays as it is.
std::string bytesOfPrintable(const std::string& printable)
{
    std::string bytes;
    for (char32_t c : Utf8Text::codePoints(printable)) {
        const auto found = characterBytes().find(c);
        if (found != characterBytes().end())
            bytes += char(found->second);
        else
            Utf8Text::append(bytes, c);
    }
    return bytes;
}

enum class CharacterClass { space, letter, number, other };

CharacterClass classOf(char32_t c)
{
    // Whitespace has to be tested first: a tab, for example, has the general category of a control
    // character and would otherwise end up as other.
    if (u_isUWhiteSpace(UChar32(c)))
        return CharacterClass::space;
    const uint32_t mask = U_GET_GC_MASK(UChar32(c));
    if (mask & U_GC_L_MASK)
        return CharacterClass::letter;
    // Covers every Unicode number category, so fractions and Roman numeral signs count along with
    // digits.
    if (mask & U_GC_N_MASK)
        return CharacterClass::number;
    return CharacterClass::other;
}

// Length of the contraction at i including its apostrophe, or 0 if there is none. Only the
// lowercase forms count, and what follows is not looked at: "'same" gives "'s" and leaves "ame".
size_t contractionLength(const std::vector<char32_t>& cp, size_t i)
{
    if (cp[i] != U'\'' || i + 1 >= cp.size())
        return 0;
    const char32_t a = cp[i + 1];
    if (a == U's' || a == U't' || a == U'm' || a == U'd')
        return 2;
    if (i + 2 < cp.size()) {
        const char32_t b = cp[i + 2];
        if ((a == U'r' && b == U'e') || (a == U'v' && b == U'e') || (a == U'l' && b == U'l'))
            return 3;
    }
    return 0;
}

// GPT-2's pre-tokenisation: contractions, optionally space-led runs of letters, of digits or of other
// symbols, and whitespace that leaves its last space to the word after it.
std::vector<std::string> pretokenize(const std::string& text)
{
    const std::vector<char32_t> cp = Utf8Text::codePoints(text);
    std::vector<std::string> pieces;
    const auto emit = [&](size_t from, size_t to) {
        std::string piece;
        for (size_t k = from; k < to; ++k)
            Utf8Text::append(piece, cp[k]);
        pieces.push_back(std::move(piece));
    };
    size_t i = 0;
    while (i < cp.size()) {
        if (const size_t length = contractionLength(cp, i)) {
            emit(i, i + length);
            i += length;
            continue;
        }
        // j is the character that decides the class of the piece. A plain space before a non-space
        // is skipped here but stays in the piece, because emit starts at i. A tab or line break is
        // not taken along in this way.
        size_t j = i;
        if (cp[i] == U' ' && i + 1 < cp.size() && classOf(cp[i + 1]) != CharacterClass::space)
            j = i + 1;
        const CharacterClass kind = classOf(cp[j]);
        size_t k = j;
        if (kind != CharacterClass::space) {
            while (k < cp.size() && classOf(cp[k]) == kind)
                ++k;
        } else {
            while (k < cp.size() && classOf(cp[k]) == CharacterClass::space)
                ++k;
            // Gives the last whitespace character back to what follows: "a  b" becomes "a", " "
            // and " b". A single one must stay, as after a tab, or k would fall back to i and the
            // loop would never advance. Whitespace at the end of the text is kept whole.
            if (k < cp.size() && k - i > 1)
                --k;
        }
        emit(i, k);
        i = k;
    }
    return pieces;
}

// The member named key of an object, or null when it has none.
const Json* member(const Json& object, const char* key)
{
    // The pointer leads into the document itself, so it is good only while that document lives
    // unchanged.
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

WhisperError fieldError(const std::string& field, const std::string& problem)
{
    return tokenizerError("tokenizer.json: \"" + field + "\" " + problem);
}

Result<Json, WhisperError> readJson(const std::string& folder, const std::string& name)
{
    const std::string path = (std::filesystem::path(folder) / name).string();
    const mlrt::Result<std::string> text = mlrt::RegularFile::read(path, mlrt::RegularFile::maxModelTextBytes);
    if (!text)
        return tokenizerError("Cannot read " + name + " in " + folder + ": " + text.error().message);
    // With exceptions switched off, bad input yields a discarded value, which is tested next,
    // instead of a throw.
    Json document = Json::parse(text.value(), nullptr, false);
    if (document.is_discarded())
        return tokenizerError("Cannot read " + name + " in " + folder + ": it is not valid JSON");
    return document;
}

} // namespace

Result<std::shared_ptr<const BpeTokenizer>, WhisperError> BpeTokenizer::load(const std::string& folder)
{
    // Both files must be readable, although fromJson checks only that the configuration is an
    // object and takes all its data from tokenizer.json.
    const Result<Json, WhisperError> config = readJson(folder, "tokenizer_config.json");
    if (!config)
        return config.error();
    const Result<Json, WhisperError> data = readJson(folder, "tokenizer.json");
    if (!data)
        return data.error();
    return fromJson(config.value(), data.value());
}

Result<std::shared_ptr<const BpeTokenizer>, WhisperError> BpeTokenizer::fromJson(const nlohmann::json& config, const nlohmann::json& data)
{
    if (!config.is_object())
        return tokenizerError("The tokenizer configuration is not an object");
    if (!data.is_object())
        return tokenizerError("tokenizer.json is not an object");
    const Json* model = member(data, "model");
    if (!model || !model->is_object())
        return fieldError("model", "is not an object");
    const Json* type = member(*model, "type");
    if (!type || !type->is_string())
        return fieldError("model.type", "is not a string");
    if (type->get<std::string>() != "BPE")
        return tokenizerError("tokenizer.json holds no BPE model but " + type->get<std::string>());
    std::shared_ptr<BpeTokenizer> tokenizer(new BpeTokenizer);
    // The order matters: readMerges looks up both halves of each merge in the vocabulary, so that
    // has to be filled and sealed first.
    if (auto error = tokenizer->readVocabulary(*model))
        return *error;
    if (auto error = tokenizer->readMerges(*model))
        return *error;
    if (auto error = tokenizer->readAddedTokens(data))
        return *error;
    // Sealed only now because both the vocabulary and the added tokens put entries into this
    // table.
    tokenizer->m_tokens.seal();
    // Longest first, because encode takes the first match: with "<a>" and "<a><b>" both present,
    // the longer one must win. The stable sort keeps file order among equal lengths.
    std::stable_sort(tokenizer->m_addedTokens.begin(), tokenizer->m_addedTokens.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return std::shared_ptr<const BpeTokenizer>(std::move(tokenizer));
}

std::optional<WhisperError> BpeTokenizer::readVocabulary(const nlohmann::json& model)
{
    const Json* vocabulary = member(model, "vocab");
    if (!vocabulary || !vocabulary->is_object())
        return fieldError("model.vocab", "is not an object");
    m_vocabulary.reserve(vocabulary->size());
    m_tokens.reserve(vocabulary->size());
    for (const auto& [text, id] : vocabulary->items()) {
        // An unsigned id too large for a signed 64-bit integer turns negative in the conversion
        // and is refused here as well.
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0)
            return fieldError("model.vocab", "gives \"" + text + "\" an id that is not a count");
        m_vocabulary.add(text, id.get<std::int64_t>());
        // Keeps both forms: the spelling from the file for idToToken and the raw bytes for
        // decoding.
        m_tokens.add(id.get<std::int64_t>(), text, bytesOfPrintable(text), false);
    }
    m_vocabulary.seal();
    return std::nullopt;
}

// A merge is "left right" or ["left", "right"]; its place in the list is its rank.
std::optional<WhisperError> BpeTokenizer::readMerges(const nlohmann::json& model)
{
    const Json* merges = member(model, "merges");
    // Merges are optional. Without them encodePiece joins nothing and looks up each byte by
    // itself.
    if (!merges)
        return std::nullopt;
    if (!merges->is_array())
        return fieldError("model.merges", "is not a list");
    m_mergeRanks.reserve(merges->size());
    for (size_t rank = 0; rank < merges->size(); ++rank) {
        const Json& merge = (*merges)[rank];
        const std::string field = "model.merges[" + std::to_string(rank) + "]";
        // Both notations end up as "left right", the form in which encodePiece asks for a pair.
        std::string key;
        if (merge.is_string())
            key = merge.get<std::string>();
        else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string())
            key = merge[0].get<std::string>() + " " + merge[1].get<std::string>();
        else
            return fieldError(field, "is neither a string nor a pair of strings");
        // Splits at the first space. Both halves must be vocabulary entries, so a key without a
        // space or with an unknown half stops the loading.
        const size_t space = key.find(' ');
        if (space == std::string::npos || !m_vocabulary.find(std::string_view(key).substr(0, space)) ||
            !m_vocabulary.find(std::string_view(key).substr(space + 1)))
            return fieldError(field, "merges unknown tokens");
        m_mergeRanks.add(key, std::int64_t(rank));
    }
    m_mergeRanks.seal();
    return std::nullopt;
}

std::optional<WhisperError> BpeTokenizer::readAddedTokens(const nlohmann::json& data)
{
    const Json* addedTokens = member(data, "added_tokens");
    if (!addedTokens)
        return std::nullopt;
    if (!addedTokens->is_array())
        return fieldError("added_tokens", "is not a list");
    for (size_t index = 0; index < addedTokens->size(); ++index) {
        const Json& added = (*addedTokens)[index];
        const std::string field = "added_tokens[" + std::to_string(index) + "]";
        if (!added.is_object())
            return fieldError(field, "is not an object");
        const Json* id = member(added, "id");
        if (!id || !id->is_number_integer() || id->get<std::int64_t>() < 0)
            return fieldError(field + ".id", "is not a count");
        const Json* content = member(added, "content");
        // An empty text is refused because encode moves on by the length of the match, and a
        // length of zero could leave it standing still.
        if (!content || !content->is_string() || content->get<std::string>().empty())
            return fieldError(field + ".content", "is not a text");
        const std::int64_t tokenId = id->get<std::int64_t>();
        const std::string text = content->get<std::string>();
        // Added tokens are written as plain text, not in the byte alphabet, so the same string
        // serves as spelling and as bytes.
        m_tokens.add(tokenId, text, text, true);
        m_addedTokens.emplace_back(text, tokenId);
        m_addedIds[text] = tokenId;
    }
    return std::nullopt;
}

// Starts from single bytes and keeps joining the neighbouring pair with the lowest rank. Given the
// merges "o w" at rank 0 and "l o" at rank 1, "low" first becomes "l" and "ow"; "l o" no longer
// applies, and without a merge "l ow" the result is two ids.
void BpeTokenizer::encodePiece(const std::string& piece, std::vector<std::int64_t>& ids) const
{
    std::vector<std::string> parts;
    for (char b : piece)
        parts.push_back(mlrt::TokenizerJson::printable(std::string(1, b)));
    while (parts.size() > 1) {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        size_t at = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::optional<std::int64_t> rank = m_mergeRanks.find(parts[i] + " " + parts[i + 1]);
            // The strict comparison lets the leftmost pair win when the same pair occurs more than
            // once.
            if (rank && *rank < best) {
                best = *rank;
                at = i;
            }
        }
        // No neighbouring pair has a rank, so the piece is as merged as it can get.
        if (best == std::numeric_limits<std::int64_t>::max())
            break;
        parts[at] += parts[at + 1];
        parts.erase(parts.begin() + std::ptrdiff_t(at) + 1);
    }
    // A part with no vocabulary entry adds no id.
    for (const std::string& part : parts)
        if (const std::optional<std::int64_t> id = m_vocabulary.find(part))
            ids.push_back(*id);
}

void BpeTokenizer::encodePlain(const std::string& text, std::vector<std::int64_t>& ids) const
{
    for (const std::string& piece : pretokenize(text))
        encodePiece(piece, ids);
}

// Walks the text byte by byte looking for added tokens. The stretch since plainStart is encoded as
// ordinary text whenever one is found: "ab<x>cd" with the added token "<x>" gives the ids of "ab",
// the id of "<x>", then the ids of "cd".
std::vector<std::int64_t> BpeTokenizer::encode(const std::string& text) const
{
    std::vector<std::int64_t> ids;
    size_t plainStart = 0;
    for (size_t i = 0; i < text.size();) {
        const std::pair<std::string, std::int64_t>* match = nullptr;
        // Comparing the first byte rules out most candidates cheaply. The list is sorted by
        // length, so the first hit is also the longest.
        for (const auto& added : m_addedTokens)
            if (added.first[0] == text[i] && text.compare(i, added.first.size(), added.first) == 0) {
                match = &added;
                break;
            }
        if (!match) {
            ++i;
            continue;
        }
        encodePlain(text.substr(plainStart, i - plainStart), ids);
        ids.push_back(match->second);
        i += match->first.size();
        plainStart = i;
    }
    // Encodes what follows the last added token, or the whole text if there was none. An empty
    // rest adds nothing.
    encodePlain(text.substr(plainStart), ids);
    return ids;
}

// Joins the raw bytes of the tokens and skips ids the table does not know. The result may end in
// the middle of a character.
std::string BpeTokenizer::decodeBytes(const std::vector<std::int64_t>& ids) const
{
    std::string bytes;
    for (std::int64_t id : ids)
        if (const std::optional<std::string_view> found = m_tokens.bytes(id))
            bytes += *found;
    return bytes;
}

// Repairs only after joining, because one character's bytes can be spread over several tokens and
// each token alone might be invalid UTF-8.
std::string BpeTokenizer::decode(const std::vector<std::int64_t>& ids) const
{
    return Utf8Text::repaired(decodeBytes(ids));
}

std::optional<std::int64_t> BpeTokenizer::tokenToId(const std::string& token) const
{
    // Added tokens come first, so they win over a vocabulary entry with the same spelling. Other
    // tokens must be given in the printable alphabet, as the vocabulary file has them.
    if (const auto found = m_addedIds.find(token); found != m_addedIds.end())
        return found->second;
    return m_vocabulary.find(token);
}

std::optional<std::string> BpeTokenizer::idToToken(std::int64_t id) const
{
    // Returns a copy, so the caller does not depend on the table that the view points into.
    if (const std::optional<std::string_view> found = m_tokens.text(id))
        return std::string(*found);
    return std::nullopt;
}

} // namespace sottovox
