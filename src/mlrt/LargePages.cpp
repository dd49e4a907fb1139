#include "LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace mlrt::LargePages {

void prefer(void* data, size_t bytes)
{
    constexpr uintptr_t largePage = uintptr_t(2) << 20;
    const uintptr_t begin = (uintptr_t(data) + largePage - 1) / largePage * largePage;
    const uintptr_t end = (uintptr_t(data) + bytes) / largePage * largePage;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}
