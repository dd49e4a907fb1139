#pragma once

#include "HubTreeEntry.h"
#include "Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// What a file from the model hub must hash to before anything uses it, so that none is trusted by its
// size alone: its pinned digest, else what the hub's tree listing at the pinned revision gives: an LFS
// entry's SHA-256 ("lfs"."oid"), another entry's git blob hash ("oid"). Without either the file is refused.
struct HubDigest {
    enum class Kind { sha256, sha1, gitBlob };

    Kind kind;
    std::string hex;    // lower case
    std::string source; // where the digest comes from, named when a file does not match it

    // The entry's digest, from `source`. An LFS entry's own "oid" hashes its pointer, not the file, so only
    // its "lfs"."oid" will do; an entry without a well-formed digest is refused, naming its path and why.
    static Result<HubDigest> of(const HubTreeEntry& entry, const std::string& source);
    // The digest of the file at `path` in a listing from `source`. A listing that could not be had (its
    // error says why) or that gives no digest for the path is refused, naming the path.
    static Result<HubDigest> listed(const Result<std::vector<HubTreeEntry>>& listing, const std::string& path,
                                    const std::string& source);

    // The file at `file` against the digest; a mismatch is refused, naming `name`, both digests and the source.
    Status verify(const std::string& file, const std::string& name) const;
    // Whether the regular file already at `file` may stay: it has `size` bytes and matches. One that does
    // not is removed; an absent one, or one that is not a regular file, is not kept and is left alone.
    Result<bool> keepsInPlace(const std::string& file, std::int64_t size) const;
};

}
