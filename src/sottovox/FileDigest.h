#pragma once

#include <optional>
#include <string>

namespace sottovox {

// The SHA-256 of a file as lower-case hex; none when the file cannot be read.
std::optional<std::string> sha256Hex(const std::string& path);

} // namespace sottovox
