#include "ResidentCopy.h"

#include "LargePages.h"
#include "Log.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace mlrt {

namespace {

constexpr size_t slice = size_t(8) << 20;

// The kernel can drop the mapped file's pages under pressure but not the copy, and what predictions work in
// comes on top of it: by whisper.cpp's published memory per model, about a third of the weights for the
// largest Whisper models and 200 MB for the smallest. Half the weights and 512 MiB more covers that and
// leaves the rest of the desktop the page cache it runs on.
constexpr uint64_t fixedMargin = uint64_t(512) << 20;

uint64_t marginFor(uint64_t bytes)
{
    return bytes / 2 + fixedMargin;
}

std::string megabytes(uint64_t bytes)
{
    return std::to_string((bytes + 500000) / 1000000) + " MB";
}

}

ResidentCopy::Pages::~Pages()
{
    if (data)
        munmap(data, size);
}

ResidentCopy::Room ResidentCopy::roomFor(uint64_t bytes, std::optional<uint64_t> available)
{
    if (!available)
        return {false, "the memory available could not be read"};
    const uint64_t margin = marginFor(bytes);
    const bool enough = *available >= bytes && *available - bytes >= margin;
    return {enough, megabytes(*available) + " of memory is available and a copy of " + megabytes(bytes) + " needs " +
                        megabytes(bytes + margin) + " with its margin"};
}

ResidentCopy ResidentCopy::ifRoom(const MappedFile& file, const std::string& path, std::optional<uint64_t> available)
{
    if (file.size() == 0)
        return {};
    const Room room = roomFor(file.size(), available);
    if (!room.enough) {
        Log::info(path + ": weights read from the mapped file, since " + room.reason);
        return {};
    }
    ResidentCopy copy = of(file);
    if (!copy.data())
        Log::info(path + ": weights read from the mapped file, since no memory could be had for the copy");
    else
        Log::info(path + ": weights copied into large pages, since " + room.reason);
    return copy;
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
