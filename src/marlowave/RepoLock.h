#pragma once

#include "Result.h"

#include <memory>
#include <string>

namespace marlowave {

// An exclusive lock on one repository of a models root, held while it lives. It serialises
// downloads and purges of that repository across threads and processes (flock on a lock file).
class RepoLock {
public:
    static Result<std::shared_ptr<RepoLock>> acquire(const std::string& directory, const std::string& folderName);
    ~RepoLock();
    RepoLock(const RepoLock&) = delete;
    RepoLock& operator=(const RepoLock&) = delete;

private:
    explicit RepoLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}
