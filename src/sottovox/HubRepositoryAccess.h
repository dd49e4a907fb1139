#pragma once

#include "ModelRepositoryAccess.h"

#include <optional>
#include <string>

namespace sottovox {

// The engine's repository access through the model-hub client: the support file, variant folders and
// tokenizers all land under "<download base>/models/<owner>/<name>/".
struct HubRepositoryAccess {
    static ModelRepositoryAccess make(const std::optional<std::string>& downloadBase);
};

} // namespace sottovox
