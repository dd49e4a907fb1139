/*
 * Works out which path a model should be loaded from, and tidies folder names.
 */
#include "ModelUtilities.h"

#include "Extensions.h"

#include <filesystem>

namespace sottovox {

std::string ModelUtilities::locateModelFile(const std::string& folder, const std::string& name)
{
    namespace fs = std::filesystem;
    fs::path compiled = fs::path(folder) / (name + ".mlmodelc");
    fs::path package = fs::path(folder) / (name + ".mlpackage") / "Data" / "com.apple.CoreML" / "model.mlmodel";
    std::error_code error;
    // The compiled path is also the answer when neither form exists, so the result does not prove
    // that a file is there. With the error_code overloads a failed lookup counts as missing
    // instead of throwing.
    if (fs::exists(package, error) && !fs::exists(compiled, error))
        return package.string();
    return compiled.string();
}

std::vector<std::string> ModelUtilities::trimFolderSlashes(const std::set<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& name : names)
        out.push_back(trimTrailingCharacter(name, '/', 1));
    return out;
}

} // namespace sottovox
