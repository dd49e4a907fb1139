#pragma once

#include "HubError.h"
#include "HubListing.h"
#include "HubProgress.h"
#include "HubTransfer.h"
#include "Result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// The model-hub client: lists a repository's files (revision "main") by glob and downloads the matching
// ones into "<download base>/models/<owner>/<name>/". Listings come from the network and are not trusted:
// paths that could leave the repository folder, oversized trees, files the listing gives no digest for and
// files that do not match their listed size and digest are refused. A token is sent only over https, and
// only to the endpoint's own host.
class HubClient {
public:
    using ProgressHandler = std::function<void(const HubProgress&)>;

    // Overrides the default endpoint, so a mirror or a test hub on 127.0.0.1 can serve the files.
    static constexpr const char* endpointVariable = "SOTTOVOX_HUB_ENDPOINT";
    // Refused beyond these, whatever the hub lists.
    static constexpr int maximumDepth = 16;
    static constexpr int maximumEntries = 10000;

    // An absent base is defaultDownloadBase(); an empty endpoint is defaultEndpoint().
    HubClient(std::optional<std::string> downloadBase, std::optional<std::string> token, std::string endpoint);

    // The variable's value when set, else the package's endpoint constant.
    static std::string defaultEndpoint();
    // "$XDG_CACHE_HOME/sottovox-hub", "~/.cache/sottovox-hub" without it.
    static std::string defaultDownloadBase();

    const std::string& downloadBase() const { return m_downloadBase; }
    const std::string& endpoint() const { return m_endpoint; }

    // "<download base>/models/<repository>"; the repository id must be "owner/name".
    Result<std::string, HubError> localRepositoryFolder(const std::string& repository) const;
    // The repository's file paths, relative and "/"-separated, that match any pattern; "*" matches "/" too.
    Result<std::vector<std::string>, HubError> listFiles(const std::string& repository,
                                                         const std::vector<std::string>& patterns) const;
    // Downloads every matching file that is not already in place; returns the repository's local folder.
    Result<std::string, HubError> snapshot(const std::string& repository, const std::vector<std::string>& patterns,
                                           const ProgressHandler& progress = {}) const;

private:
    Result<HubTransfer::Request, HubError> request(const std::string& path) const;
    Result<std::vector<mlrt::HubTreeEntry>, HubError> listTree(const std::string& repository) const;
    // Puts one listed file in place under the repository folder, unless it is there already and matches its digest.
    std::optional<HubError> fetchFile(const std::string& repository, const std::string& folder,
                                      const mlrt::HubTreeEntry& file, const HubTransfer::ByteProgress& progress) const;

    std::string m_downloadBase;
    std::optional<std::string> m_token;
    std::string m_endpoint;
};

} // namespace sottovox
