/*
 * Checks that a models folder exists and holds each wanted name, and words the error by how much
 * is absent. Contents are not opened, so a damaged model still passes.
 */
#include "DiarizerModelFolder.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave::DiarizerModelFolder {

namespace {

std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

}

Status check(const std::string& folder, const std::vector<std::string>& names)
{
    // With an error code the calls do not throw; an entry that cannot be examined counts as
    // missing.
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return Error{Error::Kind::fileNoSuchFile, "No such models folder: " + folder, 0, folder};
    std::vector<std::string> missing;
    for (const std::string& name : names)
        if (!fs::exists(fs::path(folder) / name, error))
            missing.push_back(name);
    if (missing.empty())
        return std::nullopt;
    // An empty `names` has already returned, so equal sizes mean that nothing was found.
    if (missing.size() == names.size())
        return Error{Error::Kind::fileNoSuchFile,
                     "No diarisation models in " + folder + " (it should hold " + listed(names) + ")", 0, folder};
    return Error{Error::Kind::fileNoSuchFile, "The models folder " + folder + " lacks " + listed(missing), 0, folder};
}

}
