#pragma once

#include "Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mlrt {

// One entry of the model hub's tree listing (GET /api/models/REPO/tree/REVISION[/FOLDER]) in the hub's
// published form: {"type", "oid", "size", "path"}, and for a file kept in LFS also
// {"lfs": {"oid", "size", "pointerSize"}}.
struct HubTreeEntry {
    struct Lfs {
        std::int64_t size = 0;
        std::optional<std::string> oid; // the SHA-256 of the file's contents
        std::optional<std::int64_t> pointerSize;
    };

    std::string type; // "file" or "directory"; other values are passed over
    std::string path; // from the repository root, "/"-separated, as the network gave it: not yet checked
    std::int64_t size = 0;
    std::optional<std::string> oid; // git's blob hash: of the file, or of an LFS file's pointer
    std::optional<Lfs> lfs;

    // The file's own size: its LFS entry's, else the entry's.
    std::int64_t fileSize() const { return lfs ? lfs->size : size; }

    // A JSON array of entries; optional fields may be missing or null and unknown keys are ignored. A type,
    // a path and a size that is a whole number of bytes are required.
    static Result<std::vector<HubTreeEntry>> decodeList(std::string_view json);
};

}
