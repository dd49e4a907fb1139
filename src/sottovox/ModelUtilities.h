#pragma once

#include <set>
#include <string>
#include <vector>

namespace sottovox {

struct ModelUtilities {
    // "<folder>/<name>.mlmodelc", unless only the package form "<name>.mlpackage/Data/com.apple.CoreML/model.mlmodel" exists.
    static std::string locateModelFile(const std::string& folder, const std::string& name);
    // Each name with at most one trailing slash removed.
    static std::vector<std::string> trimFolderSlashes(const std::set<std::string>& names);
};

} // namespace sottovox
