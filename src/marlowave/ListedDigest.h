#pragma once

#include "Result.h"

#include <optional>
#include <string>

namespace marlowave {

// The SHA-256 the hub's listing at a revision gives for a file kept in LFS: a file fetched without a
// pinned digest is checked against it, so none is trusted by its size alone.
namespace ListedDigest {

// The listed digest of `path` in `repository` at `revision`; nothing when the listing gives none or
// cannot be had (the reason is logged).
std::optional<std::string> find(const std::string& repository, const std::string& revision, const std::string& path);
// The file at `file` against the listed digest of `path`; a file without one passes.
Status check(const std::string& repository, const std::string& revision, const std::string& path, const std::string& file);

}

}
