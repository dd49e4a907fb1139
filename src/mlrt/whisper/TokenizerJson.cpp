/*
 * Writes the JSON files that describe a byte-level BPE tokenizer, deriving the merge list from
 * nothing but the ranked tokens. write() filters the vocabulary and hands the ranked strings to
 * merges(), which replays BPE for each token to find the two pieces it was joined from. Raw bytes
 * are used for that work, and printable() converts them only when they enter the JSON.
 */
#include "TokenizerJson.h"

#include "mlrt/FileReplacement.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <unordered_map>

namespace mlrt::TokenizerJson {

namespace {

// Covers code points below 0x10000, ample for byteCharacters(), whose largest value is 323. The
// space byte is shown as 0x120 and becomes the bytes C4 A0.
void appendUtf8(std::string& out, uint32_t codepoint)
{
    if (codepoint < 0x80) {
        out += char(codepoint);
    } else if (codepoint < 0x800) {
        out += char(0xC0 | (codepoint >> 6));
        out += char(0x80 | (codepoint & 0x3F));
    } else {
        out += char(0xE0 | (codepoint >> 12));
        out += char(0x80 | ((codepoint >> 6) & 0x3F));
        out += char(0x80 | (codepoint & 0x3F));
    }
}

// BPE over a token's bytes using only ranks below `limit`.
std::vector<std::string> encode(const std::string& token, const std::unordered_map<std::string, size_t>& ranks, size_t limit)
{
    std::vector<std::string> parts;
    for (char c : token)
        parts.emplace_back(1, c);
    while (parts.size() > 1) {
        // Each round joins the adjacent pair with the lowest rank, the leftmost on a tie. For
        // "abc" with only "ab" ranked below the limit, a, b, c becomes ab, c and stops there:
        // "abc" itself is not below its own limit, which is what leaves the two pieces visible.
        size_t best = std::numeric_limits<size_t>::max();
        size_t at = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto found = ranks.find(parts[i] + parts[i + 1]);
            if (found != ranks.end() && found->second < limit && found->second < best) {
                best = found->second;
                at = i;
            }
        }
        if (best == std::numeric_limits<size_t>::max())
            break;
        parts[at] += parts[at + 1];
        parts.erase(parts.begin() + long(at) + 1);
    }
    return parts;
}

}

const std::vector<uint32_t>& byteCharacters()
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> shown(256);
        uint32_t shifted = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            // Left out are 0x00 to 0x20, 0x7F to 0xA0 and 0xAD, 68 bytes in total. They take 256
            // to 323 in byte order, so the space, the 33rd of them, becomes 288.
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE);
            shown[b] = printable ? b : 256 + shifted++;
        }
        return shown;
    }();
    return table;
}

std::string printable(const std::string& bytes)
{
    std::string out;
    // The unsigned type matters: a plain char may be negative from 0x80 on and would index outside
    // the table.
    for (unsigned char b : bytes)
        appendUtf8(out, byteCharacters()[b]);
    return out;
}

std::vector<std::pair<std::string, std::string>> merges(const std::vector<std::string>& ranked)
{
    std::unordered_map<std::string, size_t> ranks;
    // emplace keeps the first rank of a repeated string.
    for (size_t rank = 0; rank < ranked.size(); ++rank)
        ranks.emplace(ranked[rank], rank);
    std::vector<std::pair<std::string, std::string>> result;
    for (size_t rank = 0; rank < ranked.size(); ++rank) {
        if (ranked[rank].size() < 2)
            continue;
        const std::vector<std::string> parts = encode(ranked[rank], ranks, rank);
        // A token left in three or more pieces cannot be expressed as one merge and gets none. A
        // repeated string collapses to one piece through its earlier rank and is skipped as well.
        if (parts.size() == 2)
            result.emplace_back(parts[0], parts[1]);
    }
    return result;
}

Status write(const std::string& path, const std::vector<std::string>& vocabulary, const WhisperTokens& tokens,
             int64_t vocabularySize)
{
    using Json = nlohmann::ordered_json;
    // Text tokens are those below end-of-text; the first of a repeated or empty string is kept.
    std::vector<std::string> ranked;
    Json vocab = Json::object();
    // Appended in id order past the order-keeping map's key search, which is linear per insert;
    // `seen` keeps the keys unique.
    auto& entries = static_cast<std::vector<std::pair<const std::string, Json>>&>(vocab.get_ref<Json::object_t&>());
    std::unordered_map<std::string, bool> seen;
    // Skipped strings leave gaps in the ids but not in `ranked`: if id 2 is empty, id 3 has rank 2
    // yet keeps 3 in the JSON. Merges need only the order, which is the same in both.
    for (size_t id = 0; id < vocabulary.size() && id < size_t(tokens.endOfText); ++id) {
        const std::string& bytes = vocabulary[id];
        if (bytes.empty() || seen.count(bytes))
            continue;
        seen.emplace(bytes, true);
        ranked.push_back(bytes);
        entries.emplace_back(printable(bytes), id);
    }
    Json mergeList = Json::array();
    // The space is an unambiguous separator, since printable() turns a space byte inside a piece
    // into another character.
    for (const auto& [left, right] : merges(ranked))
        mergeList.push_back(printable(left) + " " + printable(right));
    Json added = Json::array();
    for (const auto& [id, text] : tokens.specialTokens(vocabularySize))
        added.push_back({{"id", id}, {"content", text}, {"single_word", false}, {"lstrip", false}, {"rstrip", false},
                         {"normalized", false}, {"special", true}});

    // Shared by the pre-tokenizer and the decoder, so that text is mapped to the shown characters
    // and back by the same scheme.
    const Json byteLevel = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}};
    Json document = {{"version", "1.0"}, {"truncation", nullptr}, {"padding", nullptr}, {"added_tokens", added},
                     {"normalizer", nullptr}, {"pre_tokenizer", byteLevel}, {"post_processor", nullptr},
                     {"decoder", byteLevel},
                     {"model", {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", nullptr},
                                {"continuing_subword_prefix", ""}, {"end_of_word_suffix", ""}, {"fuse_unk", false},
                                {"byte_fallback", false}, {"vocab", vocab}, {"merges", mergeList}}}};
    // dump() throws on invalid UTF-8, so raw token bytes could not have been stored in the
    // document directly.
    return replaceFile(path, document.dump(1));
}

Status writeConfig(const std::string& path)
{
    const nlohmann::ordered_json config = {{"tokenizer_class", "WhisperTokenizer"}, {"add_prefix_space", false},
                                           {"bos_token", "<|endoftext|>"}, {"eos_token", "<|endoftext|>"},
                                           {"unk_token", "<|endoftext|>"}, {"errors", "replace"},
                                           {"model_max_length", 1024}};
    return replaceFile(path, config.dump(1));
}

}
