#pragma once

#include "Result.h"

#include <mlrt/HubDigest.h>

#include <string>

namespace marlowave {

// The package's side of the hub check: asking the hub for its listing, and the runtime's verdicts as the
// package's errors. What a file must hash to, and whether it is kept, is mlrt::HubDigest's rule.
namespace ListedDigest {

// The digest the hub's listing of `repository` at `revision` gives for `path`. A listing that cannot be
// had keeps its error's kind and status, so a retry can mend it; one that gives no digest is refused.
Result<mlrt::HubDigest> fetch(const std::string& repository, const std::string& revision, const std::string& path);
// The file at `file` against `digest`; a mismatch is a final integrity error naming `name`.
Status verify(const mlrt::HubDigest& digest, const std::string& file, const std::string& name);
// The file at `file` against the listed digest of `path` in `repository` at `revision`.
Status check(const std::string& repository, const std::string& revision, const std::string& path, const std::string& file);
// A refusal of the runtime's check as the package's error.
Error refusal(const mlrt::Error& error);

}

}
