#pragma once

#include "HubError.h"
#include "Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// The files of a repository's tree as the hub lists them, checked entry by entry.
struct HubListing {
    struct File {
        std::string path;
        std::int64_t size = 0;
        std::optional<std::string> sha256; // lower-case hex, when the hub names one
    };
    // Answers the listing of one folder ("" for the root) as JSON text.
    using FolderFetch = std::function<Result<std::string, HubError>(const std::string& folder)>;

    // Walks the tree from the root, refusing unsafe paths, entries outside the listed folder, trees deeper
    // than maximumDepth and more than maximumEntries entries in all.
    static Result<std::vector<File>, HubError> walk(const FolderFetch& fetch, int maximumDepth, int maximumEntries);
};

} // namespace sottovox
