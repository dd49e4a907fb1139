/*
 * Keeps ready-made arrays in lists keyed by shape and element type. prewarm fills the lists, and
 * getArray takes from them or allocates when there is nothing to take. One mutex guards the map;
 * allocation happens outside it, so a slow one does not hold up other callers.
 */
#include "MLArrayCache.h"

#include "ANEMemoryUtils.h"
#include "ANEOptimizer.h"

#include <algorithm>

namespace marlowave {
namespace {

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

}

MLArrayCache::MLArrayCache() : m_logger("MLArrayCache")
{
}

MLArrayCache& MLArrayCache::shared()
{
    // Built on the first call; the language makes that initialisation safe between threads.
    static MLArrayCache cache;
    return cache;
}

Result<mlrt::MultiArray> MLArrayCache::getArray(const std::vector<std::int64_t>& shape, mlrt::ElementType type)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = m_cache.find({shape, type});
        if (found != m_cache.end() && !found->second.empty()) {
            // The array leaves the list as it is handed out, so the cache does not give the same
            // entry twice.
            mlrt::MultiArray array = std::move(found->second.back());
            found->second.pop_back();
            return array;
        }
    }
    return ANEOptimizer::createAlignedArray(shape, type);
}

void MLArrayCache::prewarm(const std::vector<Entry>& entries)
{
    m_logger.info("Pre-warming cache with " + std::to_string(entries.size()) + " shapes");
    if (entries.empty())
        return;
    const int n = static_cast<int>(entries.size());
    // The total is shared evenly and rounded down, then capped per shape: a maxCacheSize of 100
    // over 8 entries would allow 12 each before the cap.
    const int perEntry = n <= maxCacheSize ? std::min(maxCacheSize / n, maxPerShape) : 0;
    for (const Entry& entry : entries) {
        std::vector<mlrt::MultiArray> arrays;
        bool failed = false;
        for (int i = 0; i < perEntry && !failed; ++i) {
            auto array = ANEMemoryUtils::createAlignedArray(entry.shape, entry.type, false);
            if (!array) {
                const bool allocation = array.error().kind == Error::Kind::allocationFailed;
                m_logger.error("Failed to pre-warm shape " + shapeText(entry.shape) + ": " +
                               (allocation ? "Failed to allocate ANE-aligned memory"
                                           : "ANE memory allocation error: " + array.error().message));
                failed = true;
            } else {
                arrays.push_back(array.value());
            }
        }
        // A failed entry drops the arrays already made for it and leaves the map untouched; the
        // remaining entries still get their turn.
        if (failed)
            continue;
        std::lock_guard lock(m_mutex);
        // Assignment replaces the list held under this key rather than adding to it.
        m_cache[{entry.shape, entry.type}] = std::move(arrays);
    }
}

std::size_t MLArrayCache::cachedCount(const std::vector<std::int64_t>& shape, mlrt::ElementType type) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_cache.find({shape, type});
    // A shape never cached and one whose arrays have all been taken both count as 0.
    return found == m_cache.end() ? 0 : found->second.size();
}

}
