#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace marlowave {

// Standard-alphabet base64; characters outside the alphabet, such as line breaks, are skipped.
// Nothing when a padding character is followed by more data or the data ends one character into a group.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}
