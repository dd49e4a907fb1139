#pragma once

#include "AppLogger.h"
#include "Result.h"

#include <mlrt/MultiArray.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace marlowave {

// Ready-made aligned arrays by shape and element type, so the first recognition calls find their
// inputs allocated. Arrays leave the cache once and then belong to the caller.
class MLArrayCache {
public:
    using CacheKey = std::pair<std::vector<std::int64_t>, mlrt::ElementType>;
    struct Entry {
        std::vector<std::int64_t> shape;
        mlrt::ElementType type;
    };

    static constexpr int maxCacheSize = 100;
    static constexpr int maxPerShape = 5;

    MLArrayCache();
    static MLArrayCache& shared();

    // The most recently made cached array of the key, or a new uncleared one.
    Result<mlrt::MultiArray> getArray(const std::vector<std::int64_t>& shape, mlrt::ElementType type);
    // Fills each entry's key with min(100 / entries, 5) new arrays, replacing what it held; more than
    // 100 entries make none. A failed entry is logged and skipped.
    void prewarm(const std::vector<Entry>& entries);
    std::size_t cachedCount(const std::vector<std::int64_t>& shape, mlrt::ElementType type) const;

private:
    mutable std::mutex m_mutex;
    std::map<CacheKey, std::vector<mlrt::MultiArray>> m_cache;
    AppLogger m_logger;
};

}
