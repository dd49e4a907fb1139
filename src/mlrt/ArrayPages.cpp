/*
 * Hands out anonymous memory mappings and keeps some returned ones in a process-wide list for
 * reuse. give() puts a mapping at the front and evicts from the back; take() searches from the
 * front for an exact size and maps fresh pages when there is none. The size passed to give() must
 * be the one passed to take(), since both the match and munmap rely on it.
 */
#include "ArrayPages.h"

#include <sys/mman.h>

#include <cstring>
#include <deque>
#include <mutex>

namespace mlrt::ArrayPages {

namespace {

// Enough for a window's mel, encoder output and decoder caches at the largest model; no more, since
// kept pages stay resident.
constexpr size_t keptMappings = 12;
constexpr size_t keptBytes = size_t(32) << 20;
constexpr size_t largestKept = size_t(8) << 20;

struct Mapping {
    void* data;
    size_t bytes;
};

// bytes is the sum of the listed sizes; the mutex guards both.
struct Kept {
    std::mutex mutex;
    std::deque<Mapping> mappings; // most recent first
    size_t bytes = 0;
};

Kept& kept()
{
    static Kept instance;
    return instance;
}

}

void* take(size_t bytes)
{
    {
        Kept& k = kept();
        std::unique_lock lock(k.mutex);
        for (auto it = k.mappings.begin(); it != k.mappings.end(); ++it) {
            if (it->bytes != bytes)
                continue;
            void* data = it->data;
            k.bytes -= bytes;
            k.mappings.erase(it);
            // The mapping has left the list, so it can be cleared without making other threads
            // wait.
            lock.unlock();
            std::memset(data, 0, bytes);
            return data;
        }
    }
    // Anonymous pages start out zeroed, so this path needs no memset.
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
}

void give(void* data, size_t bytes)
{
    std::deque<Mapping> dropped;
    {
        Kept& k = kept();
        std::lock_guard lock(k.mutex);
        if (bytes <= largestKept) {
            k.mappings.push_front({data, bytes});
            k.bytes += bytes;
        } else {
            dropped.push_back({data, bytes});
        }
        // With four 8 MiB mappings kept, a fifth raises the total to 40 MiB, so the oldest goes
        // and 32 MiB remain.
        while (k.mappings.size() > keptMappings || k.bytes > keptBytes) {
            dropped.push_back(k.mappings.back());
            k.bytes -= k.mappings.back().bytes;
            k.mappings.pop_back();
        }
    }
    for (const Mapping& mapping : dropped)
        munmap(mapping.data, mapping.bytes);
}

}
