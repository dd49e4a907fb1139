/*
 * Hands out aligned arrays, keeps some for reuse by key, and copies samples into them within
 * bounds. The lock covers only the pool's map, so callers sharing an array must order their own
 * reads and writes. Failures of the underlying helpers are turned into diariser errors here.
 */
#include "ANEMemoryOptimizer.h"

#include "ANEMemoryUtils.h"
#include "DiarizerError.h"

#include <algorithm>
#include <cstring>

namespace marlowave {

Result<mlrt::MultiArray> ANEMemoryOptimizer::getPooledBuffer(const std::string& key,
                                                             const std::vector<std::int64_t>& shape,
                                                             mlrt::ElementType type)
{
    // Held through the allocation too, so two threads asking for the same new key and shape get
    // one array.
    std::lock_guard lock(m_bufferLock);
    auto found = m_bufferPool.find(key);
    // A reused array is not cleared again and still holds what its last user wrote.
    if (found != m_bufferPool.end() && found->second.shape() == shape && found->second.type() == type)
        return found->second;
    auto array = createAlignedArray(shape, type);
    if (!array)
        return array;
    // Reached only after a successful allocation, so a failure leaves the old entry in the pool.
    m_bufferPool.insert_or_assign(key, array.value());
    return array;
}

Result<mlrt::MultiArray> ANEMemoryOptimizer::createAlignedArray(const std::vector<std::int64_t>& shape,
                                                                mlrt::ElementType type) const
{
    auto array = ANEMemoryUtils::createAlignedArray(shape, type, true);
    if (!array)
        return makeDiarizerError(DiarizerError::memoryAllocationFailed);
    return array;
}

Result<mlrt::MultiArray> ANEMemoryOptimizer::createZeroCopyView(const mlrt::MultiArray& source,
                                                                const std::vector<std::int64_t>& shape,
                                                                std::int64_t offset) const
{
    auto view = ANEMemoryUtils::zeroCopyView(source, shape, offset);
    if (!view)
        return makeDiarizerError(DiarizerError::invalidArrayBounds);
    return *view;
}

void ANEMemoryOptimizer::copySamples(std::span<const float> samples, const mlrt::MultiArray& destination,
                                     std::int64_t offset) const
{
    if (destination.type() != mlrt::ElementType::float32 || !destination.data())
        return;
    offset = std::max<std::int64_t>(offset, 0);
    // With 10 elements, offset 8 and 5 samples, room is 2 and two samples are copied; at offset 12
    // room is -2 and nothing is. The check for n <= 0 must come before the cast to size_t, which
    // would make a negative count huge.
    const std::int64_t room = destination.count() - offset;
    const std::int64_t n = std::min<std::int64_t>(room, static_cast<std::int64_t>(samples.size()));
    if (n <= 0)
        return;
    // memmove allows the samples to overlap the destination, as when they come from the same
    // array.
    std::memmove(static_cast<float*>(destination.data()) + offset, samples.data(), static_cast<size_t>(n) * sizeof(float));
}

void ANEMemoryOptimizer::clearBufferPool()
{
    std::lock_guard lock(m_bufferLock);
    m_bufferPool.clear();
}

}
