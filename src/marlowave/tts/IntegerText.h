#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marlowave {

// Base-10 integers as written: an optional sign, ASCII digits only, within the signed 64-bit range.
struct IntegerText {
    static std::optional<std::int64_t> parse(std::string_view text);
};

}
