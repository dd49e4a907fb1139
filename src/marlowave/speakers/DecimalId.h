#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marlowave {

// The value of a speaker id that is a decimal integer: an optional "+" or "-", one or more ASCII digits
// and nothing else, within the signed 64-bit range. Any other id has no value.
std::optional<std::int64_t> decimalIdValue(std::string_view id);

}
