#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace ResidentPages {

struct Count {
    size_t resident = 0;
    size_t whole = 0; // the pages wholly inside the range
};

// How many of the whole pages in [data, data + bytes) are resident, as the kernel reports them.
inline Count of(const void* data, size_t bytes)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(data) + bytes) / page * page;
    if (end <= begin)
        return {};
    std::vector<unsigned char> flags((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, flags.data()) != 0)
        return {};
    Count count{0, flags.size()};
    for (unsigned char flag : flags)
        count.resident += flag & 1;
    return count;
}

}
