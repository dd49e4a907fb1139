#include "ResidentCopy.h"

#include "LargePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace mlrt {

namespace {

constexpr size_t largePage = size_t(2) << 20;
constexpr size_t slice = size_t(8) << 20;

// Anonymous memory whose start lies on a 2 MB boundary, so every whole 2 MB of it can be one page.
uint8_t* alignedPages(size_t bytes)
{
    const size_t reserved = bytes + largePage;
    void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = uintptr_t(mapped);
    const uintptr_t aligned = (start + largePage - 1) / largePage * largePage;
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + reserved, used = aligned + (bytes + 4095) / 4096 * 4096;
    if (end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    return reinterpret_cast<uint8_t*>(aligned);
}

}

ResidentCopy::Pages::~Pages()
{
    if (data)
        munmap(data, size);
}

ResidentCopy ResidentCopy::of(const MappedFile& file)
{
    ResidentCopy copy;
    if (file.size() == 0)
        return copy;
    uint8_t* pages = alignedPages(file.size());
    if (!pages)
        return copy;
    copy.m_pages = std::make_shared<Pages>();
    copy.m_pages->data = pages;
    copy.m_pages->size = file.size();
    LargePages::prefer(pages, file.size());
    // The mapping starts on a page, and so does every slice; its pages come back from the file if read again.
    auto* source = const_cast<uint8_t*>(file.data());
    for (size_t offset = 0; offset < file.size(); offset += slice) {
        const size_t bytes = std::min(slice, file.size() - offset);
        std::memcpy(pages + offset, source + offset, bytes);
        madvise(source + offset, bytes, MADV_DONTNEED);
    }
    return copy;
}

}
