#pragma once

#include "marlowave/Result.h"

#include <cstdint>
#include <string>

namespace marlowave {

// Whole small regular files read into memory, refused beyond a size the caller sets, so a hostile or
// broken download cannot make us read gigabytes or wait on a pipe.
struct CappedFile {
    static Result<std::string> read(const std::string& path, std::uintmax_t maxBytes);
};

}
