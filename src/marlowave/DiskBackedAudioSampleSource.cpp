/*
 * Serves audio samples from a file of raw floats mapped read-only into memory. open fills a
 * Mapping step by step, and the Mapping's destructor undoes whatever was reached, so the early
 * returns need no cleanup of their own. The finished source holds the Mapping by shared pointer
 * and reads samples straight from the mapped bytes.
 */
#include "DiskBackedAudioSampleSource.h"

#include "LeftoverFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlowave {

// The file stays open under its shared lock until its name is gone, so no cleaner takes it for a leftover.
struct DiskBackedAudioSampleSource::Mapping {
    std::string path;
    void* data = nullptr;
    size_t bytes = 0;
    int fd = -1;

    // Copes with a half-built Mapping: data is null for an empty file or a failed map, and fd is
    // -1 when opening failed.
    ~Mapping()
    {
        if (data)
            munmap(data, bytes);
        ::unlink(path.c_str());
        if (fd >= 0)
            ::close(fd);
    }
};

// The count is read through m_mapping because the parameter has already been moved from. The
// division drops an incomplete last sample: 10 bytes give 2 samples.
DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::shared_ptr<Mapping> mapping)
    : m_mapping(std::move(mapping)), m_sampleCount(static_cast<std::int64_t>(m_mapping->bytes / floatStride))
{
}

std::shared_ptr<DiskBackedAudioSampleSource> DiskBackedAudioSampleSource::open(const std::string& path,
                                                                               std::string& problem)
{
    auto mapping = std::make_shared<Mapping>();
    mapping->path = path;
    mapping->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (mapping->fd < 0 || fstat(mapping->fd, &status) != 0 || !LeftoverFiles::lock(mapping->fd)) {
        problem = std::string("The sample file could not be opened: ") + std::strerror(errno);
        return nullptr;
    }
    mapping->bytes = static_cast<size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null data pointer and a sample count
    // of 0.
    if (mapping->bytes > 0) {
        void* data = mmap(nullptr, mapping->bytes, PROT_READ, MAP_SHARED, mapping->fd, 0);
        // MAP_FAILED is not null, so it is tested before being stored; otherwise the destructor
        // would try to unmap it.
        if (data == MAP_FAILED) {
            problem = std::string("The sample file could not be mapped: ") + std::strerror(errno);
            return nullptr;
        }
        mapping->data = data;
    }
    return std::shared_ptr<DiskBackedAudioSampleSource>(new DiskBackedAudioSampleSource(std::move(mapping)));
}

void DiskBackedAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const
{
    copyRange(static_cast<const float*>(m_mapping->data), m_sampleCount, destination, offset, count);
}

const std::string& DiskBackedAudioSampleSource::filePath() const
{
    return m_mapping->path;
}

// Removes only the name. The mapping keeps the contents alive, so samples can still be read
// afterwards.
void DiskBackedAudioSampleSource::cleanup() const
{
    ::unlink(m_mapping->path.c_str());
}

}
