#pragma once

#include "Result.h"

#include <mlrt/MultiArray.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace marlowave {

// Cleared aligned arrays pooled under caller-chosen keys, zero-copy views and sample copies. Its
// failures are the diariser's memoryAllocationFailed and invalidArrayBounds.
class ANEMemoryOptimizer {
public:
    static constexpr std::int64_t alignment = 64;
    static constexpr std::int64_t rowMultiple = 16;

    // The array already pooled under the key when shape and type match; otherwise a new cleared one
    // that replaces it. Callers of one key share the array and its contents.
    Result<mlrt::MultiArray> getPooledBuffer(const std::string& key, const std::vector<std::int64_t>& shape,
                                             mlrt::ElementType type);
    Result<mlrt::MultiArray> createAlignedArray(const std::vector<std::int64_t>& shape, mlrt::ElementType type) const;
    // A negative offset counts as 0.
    Result<mlrt::MultiArray> createZeroCopyView(const mlrt::MultiArray& source, const std::vector<std::int64_t>& shape,
                                                std::int64_t offset) const;
    // Writes as many samples as fit from the offset on; a destination other than Float32 is left alone.
    void copySamples(std::span<const float> samples, const mlrt::MultiArray& destination, std::int64_t offset) const;
    void clearBufferPool();

private:
    std::map<std::string, mlrt::MultiArray> m_bufferPool;
    std::mutex m_bufferLock;
};

}
