#include "MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mlrt {

MappedFile::Mapping::~Mapping()
{
    if (data)
        munmap(const_cast<uint8_t*>(data), size);
}

Result<MappedFile> MappedFile::open(const std::string& path)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come; the type is
    // checked once it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Error{errno == ENOENT ? Error::Code::fileNotFound : Error::Code::ioFailed,
                     "Cannot open " + path + ": " + std::strerror(errno)};
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error{Error::Code::corruptFile, path + " is not a regular file"};
    }
    MappedFile file;
    file.m_mapping = std::make_shared<Mapping>();
    if (info.st_size > 0) {
        void* address = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            const int reason = errno;
            ::close(fd);
            return Error{Error::Code::ioFailed, "Cannot map " + path + ": " + std::strerror(reason)};
        }
        file.m_mapping->data = static_cast<const uint8_t*>(address);
        file.m_mapping->size = size_t(info.st_size);
    }
    ::close(fd);
    return file;
}

}
