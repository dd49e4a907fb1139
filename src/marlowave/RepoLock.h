#pragma once

#include "FileLock.h"

#include <memory>
#include <string>

namespace marlowave {

// The lock on one repository of a models root, held while it lives. It serialises downloads and purges
// of that repository across threads and processes.
struct RepoLock {
    static Result<std::shared_ptr<FileLock>> acquire(const std::string& directory, const std::string& folderName);
};

}
