/*
 * Derives the lock's path from the models root and folder name: "kokoro" gives ".kokoro.lock",
 * beside the repository folder and not inside it.
 */
#include "RepoLock.h"

namespace marlowave {

Result<std::shared_ptr<FileLock>> RepoLock::acquire(const std::string& directory, const std::string& folderName)
{
    return FileLock::acquire(directory + "/." + folderName + ".lock");
}

}
