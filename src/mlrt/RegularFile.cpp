#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mlrt {

Result<RegularFile> RegularFile::open(const std::string& path)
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
    return RegularFile(fd, std::uint64_t(info.st_size));
}

Result<std::string> RegularFile::read(const std::string& path, std::uint64_t maxBytes)
{
    Result<RegularFile> file = open(path);
    if (!file)
        return file.error();
    const auto tooLarge = [&] {
        return Error{Error::Code::corruptFile, path + " is larger than the " + std::to_string(maxBytes) + " bytes allowed"};
    };
    if (file.value().size() > maxBytes)
        return tooLarge();
    const std::uint64_t ceiling = maxBytes < UINT64_MAX ? maxBytes + 1 : maxBytes;
    // Files under /proc say they are empty and are not, so the size is only a first guess. A byte beyond
    // it lets the end be read without growing the whole buffer, which would briefly take three times it.
    std::string bytes(std::size_t(std::min(file.value().size() + 1, ceiling)), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maxBytes)
                return tooLarge();
            bytes.resize(std::size_t(std::min<std::uint64_t>(std::max<std::uint64_t>(4096, 2 * filled), ceiling)));
        }
        const ssize_t count = ::read(file.value().descriptor(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error{Error::Code::ioFailed, "Cannot read " + path + ": " + std::strerror(errno)};
        if (count == 0)
            break;
        filled += std::size_t(count);
    }
    bytes.resize(filled);
    return bytes;
}

bool RegularFile::readAt(std::uint64_t offset, void* out, std::size_t count) const
{
    auto* bytes = static_cast<unsigned char*>(out);
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = pread(m_fd, bytes + done, count - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

}
