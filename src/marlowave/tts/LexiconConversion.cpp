#include "LexiconConversion.h"

#include "CappedFile.h"
#include "UnicodeText.h"
#include "marlowave/AssetDownloader.h"

#include <nlohmann/json.hpp>

#include <map>
#include <vector>

namespace marlowave::LexiconConversion {
namespace {

using Entries = std::map<std::string, std::vector<std::string>>;

Error unreadable(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::fileReadCorruptFile, "Could not convert the dictionary " + path + ": " + reason, 0, path};
}

// The pronunciation an entry gives when nothing about the sentence is known: the string itself, or the
// default of an entry that varies with the part of speech; nothing when there is none.
const nlohmann::json* pronunciation(const nlohmann::json& value)
{
    if (value.is_string())
        return &value;
    if (value.is_object()) {
        const auto found = value.find("DEFAULT");
        if (found != value.end() && found->is_string())
            return &*found;
    }
    return nullptr;
}

Status readInto(const std::string& path, Entries& entries)
{
    const Result<std::string> bytes = CappedFile::read(path, maxDictionaryBytes);
    if (!bytes)
        return unreadable(path, bytes.error().message);
    const nlohmann::json root = nlohmann::json::parse(bytes.value(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return unreadable(path, "it is not a JSON object");
    for (const auto& [word, value] : root.items()) {
        const nlohmann::json* phonemes = pronunciation(value);
        if (!phonemes || word.empty())
            continue;
        // The model's vocabulary holds single code points, combining marks included.
        std::vector<std::string> tokens;
        for (char32_t scalar : UnicodeText::toScalars(phonemes->get_ref<const std::string&>()))
            tokens.push_back(UnicodeText::fromScalar(scalar));
        if (!tokens.empty())
            entries[word] = std::move(tokens);
    }
    return std::nullopt;
}

}

Status convert(const std::string& goldPath, const std::string& silverPath, const std::string& outputPath)
{
    Entries entries;
    if (Status failed = readInto(silverPath, entries))
        return failed;
    if (Status failed = readInto(goldPath, entries))
        return failed;
    nlohmann::json lower = nlohmann::json::object();
    nlohmann::json caseSensitive = nlohmann::json::object();
    for (auto& [word, tokens] : entries)
        (UnicodeText::lowercased(word) == word ? lower : caseSensitive)[word] = std::move(tokens);
    const nlohmann::json cache{{"lower", std::move(lower)}, {"caseSensitive", std::move(caseSensitive)}};
    return AssetDownloader::writeDataAtomically(cache.dump(), outputPath);
}

}
