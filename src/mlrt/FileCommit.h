#pragma once

#include "Result.h"

#include <string>

namespace mlrt {

// Renames a fully written side file over its target, so readers never meet half a file.
Status commitFile(const std::string& partial, const std::string& path);

}
