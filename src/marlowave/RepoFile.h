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
        std::optional<std::string> sha256;
        std::optional<std::string> oid;
        std::optional<std::int64_t> pointerSize;
    };

    std::string type; // "file" or "directory"; other values are passed over
    std::string path; // from the repository root, "/"-separated
    std::int64_t size = 0;
    std::optional<LFSInfo> lfs;

    // A JSON array of entries; absent optional fields may be missing or null, unknown keys are ignored.
    static Result<std::vector<RepoFile>> decodeList(const std::string& json);
    // Absent optional fields are left out.
    std::string encode() const;
};

}
