#include "ResidentCopy.h"

#include "LargePages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace mlrt {

namespace {

constexpr size_t slice = size_t(8) << 20;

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
    auto* pages = static_cast<uint8_t*>(LargePages::map(file.size()));
    if (!pages)
        return copy;
    copy.m_pages = std::make_shared<Pages>();
    copy.m_pages->data = pages;
    copy.m_pages->size = file.size();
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
