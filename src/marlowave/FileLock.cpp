/*
 * Takes an exclusive flock on a lock file and ties it to an object's lifetime. acquire tries
 * without blocking first, so it can call `waiting` before it blocks; the destructor closes the
 * descriptor, which releases the lock.
 */
#include "FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace marlowave {

namespace {

// Locks the open file, waiting unless `wait` is false; the errno of a failure, or 0.
int lock(int fd, bool wait)
{
    // A signal can interrupt the wait with EINTR; that is no failure, so the call is repeated.
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

}

Result<std::shared_ptr<FileLock>> FileLock::acquire(const std::string& path, const std::function<void()>& waiting)
{
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding the
    // lock on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{Error::Kind::fileSystem, "Could not open the lock file " + path + ": " + std::strerror(errno), 0, path};
    int failure = lock(fd, false);
    if (failure == EWOULDBLOCK) {
        if (waiting)
            waiting();
        failure = lock(fd, true);
    }
    if (failure != 0) {
        ::close(fd);
        return Error{Error::Kind::fileSystem, "Could not lock " + path + ": " + std::strerror(failure), 0, path};
    }
    return std::shared_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock()
{
    ::close(m_fd);
}

}
