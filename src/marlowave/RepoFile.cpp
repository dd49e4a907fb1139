/*
 * Decodes a hub's JSON file listing into RepoFile entries. The helpers below throw JSON exceptions
 * for missing or mistyped fields, and decodeList turns these into a decoding error. One bad entry
 * therefore rejects the whole listing rather than being dropped.
 */
#include "RepoFile.h"

#include <nlohmann/json.hpp>

namespace marlowave {
namespace {

using Json = nlohmann::json;

// Missing and null both give nothing, but a present value of the wrong type still throws.
template <typename T>
std::optional<T> optionalField(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<T>();
}

// The explicit check is needed because the library's get would convert a number such as 1.5 to 1
// without complaint.
std::int64_t integerField(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    if (!value.is_number_integer())
        throw Json::type_error::create(302, std::string("\"") + key + "\" must be an integer", &value);
    return value.get<std::int64_t>();
}

RepoFile decodeEntry(const Json& object)
{
    RepoFile entry;
    entry.type = object.at("type").get<std::string>();
    entry.path = object.at("path").get<std::string>();
    entry.size = integerField(object, "size");
    entry.oid = optionalField<std::string>(object, "oid");
    auto lfs = object.find("lfs");
    // A plain file has no "lfs" object. When one is present its size is mandatory, while the
    // digest and pointer size may be absent.
    if (lfs != object.end() && !lfs->is_null()) {
        RepoFile::LFSInfo info;
        info.size = integerField(*lfs, "size");
        info.sha256 = optionalField<std::string>(*lfs, "oid");
        info.pointerSize = optionalField<std::int64_t>(*lfs, "pointerSize");
        entry.lfs = info;
    }
    return entry;
}

}

Result<std::vector<RepoFile>> RepoFile::decodeList(const std::string& json)
{
    try {
        // Empty or malformed text throws here and is caught below; an empty array is valid and
        // gives an empty list.
        const Json document = Json::parse(json);
        if (!document.is_array())
            return Error{Error::Kind::decoding, "The repository listing is not a JSON array"};
        std::vector<RepoFile> entries;
        entries.reserve(document.size());
        for (const Json& object : document)
            entries.push_back(decodeEntry(object));
        return entries;
    } catch (const Json::exception& error) {
        return Error{Error::Kind::decoding, std::string("The repository listing could not be read: ") + error.what()};
    }
}

}
