/*
 * Keeps free arrays in one list per element type and shape. take pops from the matching list or
 * makes a new array when it is empty, and giveBack puts one on the end; arrays in use are not
 * tracked. One mutex guards the lists.
 */
#include "MultiArrayPool.h"

#include <cstring>

namespace marlowave {
namespace {

void zero(const mlrt::MultiArray& array)
{
    // The test keeps a negative count from turning into a huge size_t.
    const std::int64_t count = array.count();
    if (count > 0)
        std::memset(array.data(), 0, static_cast<std::size_t>(count) * mlrt::elementSize(array.type()));
}

Result<mlrt::MultiArray> made(const std::vector<std::int64_t>& shape, mlrt::ElementType type, bool zeroFill)
{
    auto array = mlrt::MultiArray::make(shape, type);
    if (!array)
        return Error{Error::Kind::allocationFailed, array.error().message};
    if (zeroFill)
        zero(array.value());
    return array.value();
}

}

MultiArrayPool& MultiArrayPool::shared()
{
    static MultiArrayPool instance;
    return instance;
}

Result<mlrt::MultiArray> MultiArrayPool::take(const std::vector<std::int64_t>& shape, mlrt::ElementType type, bool zeroFill)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = m_storage.find({type, shape});
        if (found != m_storage.end() && !found->second.empty()) {
            mlrt::MultiArray array = found->second.back();
            found->second.pop_back();
            if (zeroFill)
                zero(array);
            return array;
        }
    }
    // Made after the lock is released, so a slow allocation doesn't hold up other callers.
    return made(shape, type, zeroFill);
}

void MultiArrayPool::giveBack(const mlrt::MultiArray& array, bool zeroFill)
{
    // Cleared before locking, while the array is not yet in the pool.
    if (zeroFill)
        zero(array);
    std::lock_guard lock(m_mutex);
    m_storage[{array.type(), array.shape()}].push_back(array);
}

Status MultiArrayPool::warmUp(const std::vector<std::int64_t>& shape, mlrt::ElementType type, int count, bool zeroFill)
{
    if (count <= 0)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // Works on a copy that is stored only when complete, so a failed allocation leaves the free
    // list as it was. count is a target, not an addition: with 2 free and count 5, 3 are made.
    std::vector<mlrt::MultiArray> list = m_storage[{type, shape}];
    while (static_cast<int>(list.size()) < count) {
        auto array = made(shape, type, zeroFill);
        if (!array)
            return array.error();
        list.push_back(array.value());
    }
    m_storage[{type, shape}] = std::move(list);
    return std::nullopt;
}

std::size_t MultiArrayPool::freeCount(const std::vector<std::int64_t>& shape, mlrt::ElementType type) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_storage.find({type, shape});
    return found == m_storage.end() ? 0 : found->second.size();
}

}
