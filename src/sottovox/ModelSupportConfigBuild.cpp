// Building, merging and coding device support tables.
#include "ModelSupportConfig.h"

#include <algorithm>
#include <set>

namespace sottovox {

namespace {

// Keeps first-seen order and also skips repeats within names itself, because the list being
// searched grows as the loop runs.
void appendUnique(std::vector<std::string>& into, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (std::find(into.begin(), into.end(), name) == into.end())
            into.push_back(name);
}

// One common identifier is enough. A group without identifiers shares none, so a merge never joins
// it to another group.
bool sharesIdentifier(const DeviceSupport& group, const std::set<std::string>& identifiers)
{
    return std::any_of(group.identifiers.begin(), group.identifiers.end(),
                       [&](const std::string& identifier) { return identifiers.count(identifier) > 0; });
}

// Leaves the disabled list empty, because make derives it from the known models; a "disabled" key
// in the input has no effect.
ModelSupport decodeModels(const Json& value, const std::string& path)
{
    json::requireObject(value, path);
    ModelSupport models;
    models.defaultModel = json::required<std::string>(value, path, "default");
    models.supported = json::readArray<std::string>(json::member(value, path, "supported"),
                                                    json::joinPath(path, "supported"), json::read<std::string>);
    return models;
}

// Only "chips" may be absent. The path grows with each nested member, so it always names the value
// being read.
DeviceSupport decodeDeviceSupport(const Json& value, const std::string& path)
{
    json::requireObject(value, path);
    DeviceSupport group;
    if (const Json* chips = json::optionalMember(value, path, "chips"))
        group.chips = json::read<std::string>(*chips, json::joinPath(path, "chips"));
    group.identifiers = json::readArray<std::string>(json::member(value, path, "identifiers"),
                                                     json::joinPath(path, "identifiers"), json::read<std::string>);
    group.models = decodeModels(json::member(value, path, "models"), json::joinPath(path, "models"));
    return group;
}

} // namespace

// The order of the steps matters: the merge comes first, so that models contributed only by
// built-in groups also count as known, and the known models must be complete before any disabled
// list is derived from them.
ModelSupportConfig ModelSupportConfig::make(std::string repoName, std::string repoVersion,
                                            std::vector<DeviceSupport> deviceSupports, bool includeFallback)
{
    ModelSupportConfig config;
    config.repoName = std::move(repoName);
    config.repoVersion = std::move(repoVersion);
    config.deviceSupports = std::move(deviceSupports);
    // The built-in name must contain the given one: "sottovox-coreml" occurs in
    // "sottovox-coreml-fallback" and merges, and so does an empty name. The flag has to be tested
    // first, since fallback() itself runs through make with the flag off and must not call itself
    // while its table is being built.
    if (includeFallback && fallback().repoName.find(config.repoName) != std::string::npos)
        config.deviceSupports = mergeDeviceSupports(config.deviceSupports, fallback().deviceSupports);
    for (const DeviceSupport& group : config.deviceSupports)
        appendUnique(config.knownModels, group.models.supported);
    for (DeviceSupport& group : config.deviceSupports) {
        const std::set<std::string> supported(group.models.supported.begin(), group.models.supported.end());
        // Incoming disabled names are discarded. With known models a, b, c and supported b, the
        // list becomes a, c, in known-model order.
        group.models.disabled.clear();
        for (const std::string& name : config.knownModels)
            if (!supported.count(name))
                group.models.disabled.push_back(name);
    }
    // This group has no identifiers, so prefix matching cannot reach it; findModelSupport returns
    // its models when nothing else matched. It supports every known model and disables none.
    config.defaultSupport = DeviceSupport{std::nullopt, {}, ModelSupport{"openai_whisper-base", config.knownModels, {}}};
    return config;
}

std::vector<DeviceSupport> ModelSupportConfig::mergeDeviceSupports(const std::vector<DeviceSupport>& fetched,
                                                                   const std::vector<DeviceSupport>& fallback)
{
    // Identifiers are compared as whole strings here, unlike the prefix match in findModelSupport:
    // a fetched "iPad13" does not displace a built-in "iPad13,1".
    std::set<std::string> fetchedIdentifiers;
    for (const DeviceSupport& group : fetched)
        fetchedIdentifiers.insert(group.identifiers.begin(), group.identifiers.end());
    std::vector<DeviceSupport> merged;
    for (const DeviceSupport& group : fetched) {
        const std::set<std::string> own(group.identifiers.begin(), group.identifiers.end());
        const auto match = std::find_if(fallback.begin(), fallback.end(),
                                        [&](const DeviceSupport& candidate) { return sharesIdentifier(candidate, own); });
        DeviceSupport copy = group;
        // The fetched chips, identifiers and default model stay; only the supported list grows.
        // Fetched a, b with built-in b, c gives a, b, c. Refilling from empty also drops repeats
        // in the fetched list, and the disabled list is cleared because it no longer fits the new
        // one.
        if (match != fallback.end()) {
            copy.models.supported.clear();
            appendUnique(copy.models.supported, group.models.supported);
            appendUnique(copy.models.supported, match->models.supported);
            copy.models.disabled.clear();
        }
        merged.push_back(std::move(copy));
    }
    // A built-in group that overlaps any fetched group is left out, even when an earlier built-in
    // group was the one merged there.
    for (const DeviceSupport& group : fallback)
        if (!sharesIdentifier(group, fetchedIdentifiers))
            merged.push_back(group);
    return merged;
}

// Known models, disabled lists and the default group are not written, since make derives them
// again when the table is decoded.
Json ModelSupportConfig::encode() const
{
    Json supports = Json::array();
    for (const DeviceSupport& group : deviceSupports) {
        Json entry = Json::object();
        if (group.chips)
            entry["chips"] = *group.chips;
        entry["identifiers"] = group.identifiers;
        entry["models"] = Json{{"default", group.models.defaultModel}, {"supported", group.models.supported}};
        supports.push_back(std::move(entry));
    }
    return Json{{"name", repoName}, {"version", repoVersion}, {"device_support", std::move(supports)}};
}

Result<ModelSupportConfig, JsonError> ModelSupportConfig::fromJson(const Json& value)
{
    return json::decodeAsResult<ModelSupportConfig>([&] {
        json::requireObject(value, "");
        std::string name = json::required<std::string>(value, "", "name");
        std::string version = json::required<std::string>(value, "", "version");
        std::vector<DeviceSupport> supports = json::readArray<DeviceSupport>(
            json::member(value, "", "device_support"), "device_support", decodeDeviceSupport);
        // The last argument turns the merge on, so decoding can return more groups than the JSON
        // held.
        return make(std::move(name), std::move(version), std::move(supports), true);
    });
}

} // namespace sottovox
