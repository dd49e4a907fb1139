#pragma once

#include "Result.h"

#include <functional>
#include <memory>
#include <string>

namespace marlowave {

// An exclusive lock held while it lives, across threads and processes: flock on a lock file created with
// mode 0600 and left in place, since removing it would let a late comer lock a new file while another
// still holds the old one.
class FileLock {
public:
    // Waits for the lock; `waiting` runs first when another holder makes it wait.
    static Result<std::shared_ptr<FileLock>> acquire(const std::string& path, const std::function<void()>& waiting = {});
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}
