/*
 * Prints which models suit this machine, either from the built-in table or from the support file
 * of the hub repository. Both recommendation forms end in the same printed summary, while the
 * third lists model names matching the given patterns. The functions return 0 even when nothing is
 * supported or matches.
 */
#include "Recommendations.h"

#include "sottovox/Constants.h"
#include "sottovox/HubRepositoryAccess.h"
#include "sottovox/Logging.h"
#include "sottovox/PlatformInfo.h"
#include "sottovox/Sottovox.h"

#include <iostream>

using namespace sottovox;

namespace Recommendations {

namespace {

// An empty list reads "none", so the printed line is not left blank.
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

int printSupport(const ModelSupport& support)
{
    std::cout << "Recommended: " << support.defaultModel << "\nSupported: " << joined(support.supported)
              << "\nNot supported: " << joined(support.disabled) << "\n";
    return 0;
}

// The hub's answers, and why the built-in table stands in, are the package's log lines.
ModelRepositoryAccess hubAccess()
{
    // The level is set before the access is made, so the log lines of the requests that follow are
    // let through.
    Logging::shared().setLogLevel(Logging::LogLevel::info);
    return HubRepositoryAccess::make(std::nullopt);
}

} // namespace

int printLocal()
{
    return printSupport(Sottovox::localModelSupport());
}

int printFromHub()
{
    const ModelSupportConfig config = Sottovox::remoteSupportConfig(
        hubAccess(), Constants::whisperCppRepository, std::nullopt, std::nullopt, Constants::modelSupportConfigFileName, "");
    // The configuration carries no flag for its origin; the built-in one is recognised by its
    // repository name.
    const bool builtIn = config.repoName == ModelSupportConfig::fallback().repoName;
    std::cout << "Configuration: " << config.repoName << " " << config.repoVersion << " ("
              << (builtIn ? std::string("built in") : std::string("from ") + Constants::whisperCppRepository) << ")\n";
    return printSupport(config.findModelSupport(PlatformInfo::hardwareModelIdentifier()));
}

int printAvailable(const std::vector<std::string>& patterns)
{
    for (const std::string& name : Sottovox::remoteAvailableModels(hubAccess(), Constants::whisperCppRepository, patterns,
                                                                   std::nullopt, std::nullopt,
                                                                   Constants::modelSupportConfigFileName, ""))
        std::cout << name << "\n";
    return 0;
}

} // namespace Recommendations
