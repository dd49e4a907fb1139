/*
 * Gets memory that can sit on 2 MB pages by rounding addresses to large-page boundaries, and
 * passes the kernel advice over the whole large pages inside a range.
 */
#include "LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace mlrt::LargePages {

namespace {

constexpr uintptr_t largePage = uintptr_t(2) << 20;
constexpr uintptr_t smallPage = 4096;

uintptr_t roundUp(uintptr_t value, uintptr_t unit)
{
    return (value + unit - 1) / unit * unit;
}

}

void prefer(void* data, size_t bytes)
{
    // Rounds inward so neighbouring memory is not advised: 6 MB starting at address 3 MB gives 4
    // MB to 8 MB.
    const uintptr_t begin = roundUp(uintptr_t(data), largePage);
    const uintptr_t end = (uintptr_t(data) + bytes) / largePage * largePage;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* map(size_t bytes)
{
    // A large page more than asked for, then the parts before the boundary and after the end go back.
    const size_t reserved = bytes + largePage;
    void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = uintptr_t(mapped), aligned = roundUp(start, largePage);
    if (aligned > start)
        munmap(mapped, aligned - start);
    // The tail is cut at a 4 kB boundary, as munmap works in pages: 10000 bytes keep 12288.
    const uintptr_t end = start + reserved, used = aligned + roundUp(bytes, smallPage);
    if (end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    void* data = reinterpret_cast<void*>(aligned);
    prefer(data, bytes);
    return data;
}

}
