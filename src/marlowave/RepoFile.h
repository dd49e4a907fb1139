#pragma once

#include "Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// One entry of a hub tree listing.
struct RepoFile {
    struct LFSInfo {
        std::int64_t size = 0;
        std::optional<std::string> sha256; // the entry's "lfs"."oid": the SHA-256 of the file's contents
        std::optional<std::int64_t> pointerSize;
    };

    std::string type; // "file" or "directory"; other values are passed over
    std::string path; // from the repository root, "/"-separated
    std::int64_t size = 0;
    std::optional<std::string> oid; // git's hash of the blob: of the file, or of its LFS pointer
    std::optional<LFSInfo> lfs;

    // A JSON array of entries; absent optional fields may be missing or null, unknown keys are ignored.
    static Result<std::vector<RepoFile>> decodeList(const std::string& json);
};

}
