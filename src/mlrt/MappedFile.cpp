/*
 * Maps a regular file whole and hands out copies that share the mapping. The mapping outlives the
 * descriptor, which is needed only during open.
 */
#include "MappedFile.h"

#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>

namespace mlrt {

MappedFile::Mapping::~Mapping()
{
    if (data)
        munmap(const_cast<uint8_t*>(data), size);
}

Result<MappedFile> MappedFile::open(const std::string& path)
{
    Result<RegularFile> opened = RegularFile::open(path);
    if (!opened)
        return opened.error();
    const int fd = opened.value().descriptor();
    const std::uint64_t size = opened.value().size();
    MappedFile file;
    file.m_mapping = std::make_shared<Mapping>();
    // mmap refuses a length of zero, so an empty file succeeds with null data and size 0, and the
    // destructor then has nothing to unmap.
    if (size > 0) {
        void* address = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED)
            return Error{Error::Code::ioFailed, "Cannot map " + path + ": " + std::strerror(errno)};
        file.m_mapping->data = static_cast<const uint8_t*>(address);
        file.m_mapping->size = size_t(size);
    }
    return file;
}

}
