// Which models suit this machine, from the built-in table or a repository's.
#include "Sottovox.h"

#include "Extensions.h"
#include "ModelUtilities.h"
#include "PlatformInfo.h"

#include <set>

namespace sottovox {

// The lookup uses the built-in table, so the answer needs no repository access. The debug line
// records the identifier used as the lookup key.
ModelSupport Sottovox::localModelSupport()
{
    Logging::debug("Running on " + PlatformInfo::hardwareModelIdentifier());
    return ModelSupportConfig::fallback().findModelSupport(PlatformInfo::hardwareModelIdentifier());
}

// Every argument is passed on unchanged, and the fetched configuration goes straight back to the
// caller; nothing is kept in this class.
ModelSupportConfig Sottovox::remoteSupportConfig(const ModelRepositoryAccess& access, const std::string& repo,
                                                 const std::optional<std::string>& downloadBase,
                                                 const std::optional<std::string>& token, const std::string& configName,
                                                 const std::string& endpoint)
{
    return access.fetchModelSupportConfig(repo, downloadBase, token, configName, endpoint);
}

// The configuration is fetched on each call before the same hardware lookup as in
// localModelSupport, so a caller that needs several answers can hold on to the result.
ModelSupport Sottovox::remoteModelSupport(const ModelRepositoryAccess& access, const std::string& repo,
                                          const std::optional<std::string>& downloadBase,
                                          const std::optional<std::string>& token, const std::string& configName,
                                          const std::string& endpoint)
{
    return remoteSupportConfig(access, repo, downloadBase, token, configName, endpoint)
        .findModelSupport(PlatformInfo::hardwareModelIdentifier());
}

// A name is listed when it is supported on this machine and matches at least one pattern. An empty
// pattern list therefore selects no names.
std::vector<std::string> Sottovox::remoteAvailableModels(const ModelRepositoryAccess& access, const std::string& repo,
                                                         const std::vector<std::string>& patterns,
                                                         const std::optional<std::string>& downloadBase,
                                                         const std::optional<std::string>& token,
                                                         const std::string& configName, const std::string& endpoint)
{
    const ModelSupport support = remoteModelSupport(access, repo, downloadBase, token, configName, endpoint);
    // The set keeps a name matched by two patterns from appearing twice, and it hands the names on
    // in sorted order, whatever the order of the patterns.
    std::set<std::string> names;
    for (const std::string& pattern : patterns)
        for (const std::string& name : filterByGlob(support.supported, pattern))
            names.insert(name);
    return ModelUtilities::listModelFolders(std::vector<std::string>(names.begin(), names.end()));
}

} // namespace sottovox
