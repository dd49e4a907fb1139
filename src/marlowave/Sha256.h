#pragma once

#include "Result.h"

#include <string>

namespace marlowave {

// The SHA-256 of a file's contents as lower-case hex, read in blocks.
Result<std::string> sha256OfFile(const std::string& path);

}
