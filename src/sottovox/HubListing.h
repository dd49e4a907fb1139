#pragma once

#include "HubError.h"
#include "Result.h"

#include <mlrt/HubTreeEntry.h>

#include <functional>
#include <string>
#include <vector>

namespace sottovox {

// The files of a repository's tree as the hub lists them, checked entry by entry.
struct HubListing {
    // Answers the listing of one folder ("" for the root) as JSON text.
    using FolderFetch = std::function<Result<std::string, HubError>(const std::string& folder)>;

    // Walks the tree from the root and gives its file entries, refusing a listing not in the hub's form,
    // unsafe paths, entries outside the listed folder, trees deeper than maximumDepth and more than
    // maximumEntries entries in all.
    static Result<std::vector<mlrt::HubTreeEntry>, HubError> walk(const FolderFetch& fetch, int maximumDepth, int maximumEntries);
};

} // namespace sottovox
