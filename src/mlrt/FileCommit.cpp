/*
 * Moves a finished side file into place with a rename, or deletes it when that fails.
 */
#include "FileCommit.h"

#include <filesystem>

namespace mlrt {

Status commitFile(const std::string& partial, const std::string& path)
{
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::error_code ignored;
        // A separate error code keeps the rename's cause for the message.
        std::filesystem::remove(partial, ignored);
        return Error{Error::Code::ioFailed, "Cannot write " + path + ": " + error.message()};
    }
    return {};
}

}
