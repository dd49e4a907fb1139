#include "RepoLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace marlowave {

Result<std::shared_ptr<RepoLock>> RepoLock::acquire(const std::string& directory, const std::string& folderName)
{
    const std::string path = directory + "/." + folderName + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{Error::Kind::fileSystem, "Could not open the lock file " + path + ": " + std::strerror(errno), 0, path};
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int failure = errno;
            ::close(fd);
            return Error{Error::Kind::fileSystem, "Could not lock " + path + ": " + std::strerror(failure), 0, path};
        }
    }
    return std::shared_ptr<RepoLock>(new RepoLock(fd));
}

RepoLock::~RepoLock()
{
    ::close(m_fd);
}

}
