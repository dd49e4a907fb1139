#pragma once

#include "RepoFile.h"
#include "Result.h"

#include <optional>
#include <string>

namespace marlowave {

// What the hub's listing at a revision says a file's bytes hash to: a file fetched without a pinned
// digest is kept only when it matches, so none is trusted by its size alone.
namespace ListedDigest {

struct Digest {
    enum class Kind { sha256, gitBlob };
    Kind kind;
    std::string hex; // lower case
};

// An LFS entry's SHA-256 ("lfs"."oid"); another file's git blob hash ("oid"). Nothing when the entry
// gives no well-formed one: an LFS entry's own "oid" hashes its pointer, not the file.
std::optional<Digest> of(const RepoFile& entry);
// The file at `file` against `digest`; a mismatch is an integrity error naming `path` and `source`.
Status verify(const Digest& digest, const std::string& path, const std::string& file, const std::string& source);
// The file at `file` against the listed digest of `path` in `repository` at `revision`. A listing that
// cannot be had, or that gives no digest for the path, fails the file, naming it and why.
Status check(const std::string& repository, const std::string& revision, const std::string& path, const std::string& file);

}

}
