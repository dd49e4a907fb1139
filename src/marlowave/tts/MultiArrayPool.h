#pragma once

#include "marlowave/Result.h"

#include <mlrt/MultiArray.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace marlowave {

// Model input arrays kept for reuse, by element type and exact shape; the last one given back is the
// first taken. It never shrinks.
class MultiArrayPool {
public:
    using Key = std::pair<mlrt::ElementType, std::vector<std::int64_t>>;

    static MultiArrayPool& shared();

    Result<mlrt::MultiArray> take(const std::vector<std::int64_t>& shape, mlrt::ElementType type, bool zeroFill);
    void giveBack(const mlrt::MultiArray& array, bool zeroFill);
    Status warmUp(const std::vector<std::int64_t>& shape, mlrt::ElementType type, int count, bool zeroFill);
    std::size_t freeCount(const std::vector<std::int64_t>& shape, mlrt::ElementType type) const;

private:
    mutable std::mutex m_mutex;
    std::map<Key, std::vector<mlrt::MultiArray>> m_storage;
};

}
