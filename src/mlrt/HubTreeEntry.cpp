/*
 * Decodes the hub's JSON tree listing into entries. Helpers throw JSON exceptions on a missing or
 * mistyped field, and decodeList turns them into an invalidListing error, so one bad entry refuses
 * the whole listing.
 */
#include "HubTreeEntry.h"

#include <nlohmann/json.hpp>

namespace mlrt {
namespace {

using Json = nlohmann::json;

// An absent key and a null both give nothing, but a value of the wrong type throws.
template <typename T>
std::optional<T> optionalField(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<T>();
}

std::int64_t byteCount(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    // Refuses 12.0 and "12" as well as negatives. A number above the int64 range turns negative in
    // the conversion, so it is refused too.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
        throw Json::type_error::create(302, std::string("\"") + key + "\" must be a whole number of bytes", &value);
    return value.get<std::int64_t>();
}

HubTreeEntry decodeEntry(const Json& object)
{
    HubTreeEntry entry;
    entry.type = object.at("type").get<std::string>();
    entry.path = object.at("path").get<std::string>();
    entry.size = byteCount(object, "size");
    entry.oid = optionalField<std::string>(object, "oid");
    const auto lfs = object.find("lfs");
    // A null lfs counts as none, which lets HubDigest use the entry's own oid.
    if (lfs != object.end() && !lfs->is_null())
        entry.lfs = HubTreeEntry::Lfs{byteCount(*lfs, "size"), optionalField<std::string>(*lfs, "oid"),
                                      optionalField<std::int64_t>(*lfs, "pointerSize")};
    return entry;
}

}

Result<std::vector<HubTreeEntry>> HubTreeEntry::decodeList(std::string_view json)
{
    try {
        const Json document = Json::parse(json);
        if (!document.is_array())
            return Error{Error::Code::invalidListing, "The repository listing is not a JSON array"};
        std::vector<HubTreeEntry> entries;
        entries.reserve(document.size());
        for (const Json& object : document)
            entries.push_back(decodeEntry(object));
        return entries;
    } catch (const Json::exception& error) {
        return Error{Error::Code::invalidListing, std::string("The repository listing could not be read: ") + error.what()};
    }
}

}
