/*
 * Converts a device support table between JSON text and its complete in-memory form. Decoding
 * parses the text, reads one group per entry and hands the groups to make, which merges them with
 * the built-in table and then derives the known models, the disabled lists and the default group.
 * Encoding writes only the values that this derivation starts from, so the derived lists are
 * recomputed on reading rather than taken from the text.
 */
#include "Constants.h"
#include "JsonCoding.h"
#include "ModelSupportConfig.h"

#include <algorithm>
#include <set>

namespace sottovox {

namespace {

// The linear search keeps the first occurrence and its position. Names repeated within more are
// added once, as the list already holds them by the second time.
void appendMissing(std::vector<std::string>& list, const std::vector<std::string>& more)
{
    for (const std::string& name : more) {
        if (std::find(list.begin(), list.end(), name) == list.end())
            list.push_back(name);
    }
}

// Compares whole identifiers, so "iPad13,1" and "iPad13,16" do not count as shared although one is
// a prefix of the other.
bool sharesIdentifier(const DeviceSupport& entry, const std::set<std::string>& identifiers)
{
    return std::any_of(entry.identifiers.begin(), entry.identifiers.end(),
                       [&](const std::string& identifier) { return identifiers.count(identifier) > 0; });
}

std::vector<std::string> readStrings(const Json& object, const std::string& path, const std::string& key)
{
    return json::readArray<std::string>(json::member(object, path, key), json::joinPath(path, key), json::read<std::string>);
}

// The disabled list stays empty here and is filled by make, which needs the supported lists of all
// groups at once.
DeviceSupport decodeEntry(const Json& entry, const std::string& path)
{
    json::requireObject(entry, path);
    DeviceSupport support;
    support.chips = json::optional<std::string>(entry, path, "chips");
    support.identifiers = readStrings(entry, path, "identifiers");
    const Json& models = json::member(entry, path, "models");
    const std::string modelsPath = json::joinPath(path, "models");
    json::requireObject(models, modelsPath);
    support.models.defaultModel = json::required<std::string>(models, modelsPath, "default");
    support.models.supported = readStrings(models, modelsPath, "supported");
    return support;
}

} // namespace

// Works on its parameters and moves them into the result only at the end, because the name is
// still needed for the merge test and the groups for both loops.
ModelSupportConfig ModelSupportConfig::make(std::string repoName, std::string repoVersion,
                                            std::vector<DeviceSupport> deviceSupports, bool includeFallback)
{
    ModelSupportConfig config;
    if (includeFallback) {
        const ModelSupportConfig& fallback = Constants::fallbackModelSupportConfig();
        // The test asks whether the built-in name contains the given one, not the reverse; an
        // empty name is therefore always a match.
        if (fallback.repoName.find(repoName) != std::string::npos)
            deviceSupports = mergeDeviceSupports(deviceSupports, fallback.deviceSupports);
    }
    // Has to finish over all groups before the next loop, since the names disabled for one group
    // come from the lists of the others.
    for (const DeviceSupport& entry : deviceSupports)
        appendMissing(config.knownModels, entry.models.supported);
    for (DeviceSupport& entry : deviceSupports) {
        // Whatever was disabled before is dropped. If the known models are a, b, c and this group
        // supports a and c, only b is disabled.
        entry.models.disabled.clear();
        for (const std::string& name : config.knownModels) {
            const auto& supported = entry.models.supported;
            if (std::find(supported.begin(), supported.end(), name) == supported.end())
                entry.models.disabled.push_back(name);
        }
    }
    config.repoName = std::move(repoName);
    config.repoVersion = std::move(repoVersion);
    config.deviceSupports = std::move(deviceSupports);
    // Supports everything known and carries no identifiers, so it serves only as the answer for
    // devices that match no group.
    config.defaultSupport = DeviceSupport{std::nullopt, {}, ModelSupport{"openai_whisper-base", config.knownModels, {}}};
    return config;
}

std::vector<DeviceSupport> ModelSupportConfig::mergeDeviceSupports(const std::vector<DeviceSupport>& fetched,
                                                                   const std::vector<DeviceSupport>& fallback)
{
    std::set<std::string> fetchedIdentifiers;
    for (const DeviceSupport& entry : fetched)
        fetchedIdentifiers.insert(entry.identifiers.begin(), entry.identifiers.end());
    std::vector<DeviceSupport> merged;
    for (const DeviceSupport& entry : fetched) {
        const std::set<std::string> own(entry.identifiers.begin(), entry.identifiers.end());
        // Takes the first overlapping built-in group in table order; later ones that also overlap
        // add nothing to this entry.
        const auto twin = std::find_if(fallback.begin(), fallback.end(),
                                       [&](const DeviceSupport& candidate) { return sharesIdentifier(candidate, own); });
        DeviceSupport result = entry;
        if (twin != fallback.end()) {
            // The first pass leaves repeats that the fetched list already had, and the second,
            // into an empty list, removes them. Fetched a, a with built-in a, b becomes a, a, b
            // and then a, b. An entry without a twin keeps its list as it came.
            appendMissing(result.models.supported, twin->models.supported);
            std::vector<std::string> unique;
            appendMissing(unique, result.models.supported);
            result.models.supported = std::move(unique);
            result.models.disabled.clear();
        }
        merged.push_back(std::move(result));
    }
    // Built-in groups keep their relative order behind the fetched ones. The check uses the
    // identifiers of all fetched groups, so no built-in group reappears beside one that shares an
    // identifier with it.
    for (const DeviceSupport& entry : fallback) {
        if (!sharesIdentifier(entry, fetchedIdentifiers))
            merged.push_back(entry);
    }
    return merged;
}

Result<ModelSupportConfig, JsonError> ModelSupportConfig::decode(const std::string& text)
{
    // The third argument turns parse exceptions off. Malformed text then gives a discarded value,
    // which must be caught before any member is read.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded())
        return JsonError{JsonError::Kind::dataCorrupted, "", "The given data was not valid JSON."};
    return json::decodeAsResult<ModelSupportConfig>([&] {
        json::requireObject(document, "");
        const Json& entries = json::member(document, "", "device_support");
        std::vector<DeviceSupport> supports = json::readArray<DeviceSupport>(entries, "device_support", decodeEntry);
        return make(json::required<std::string>(document, "", "name"), json::required<std::string>(document, "", "version"),
                    std::move(supports), true);
    });
}

std::string ModelSupportConfig::encode() const
{
    Json entries = Json::array();
    for (const DeviceSupport& entry : deviceSupports) {
        Json object = Json::object();
        if (entry.chips)
            object["chips"] = *entry.chips;
        object["identifiers"] = entry.identifiers;
        object["models"] = Json{{"default", entry.models.defaultModel}, {"supported", entry.models.supported}};
        entries.push_back(std::move(object));
    }
    // dump without arguments writes compact text on one line, and throws if a string is not valid
    // UTF-8.
    return Json{{"name", repoName}, {"version", repoVersion}, {"device_support", std::move(entries)}}.dump();
}

} // namespace sottovox
