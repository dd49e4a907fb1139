#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sottovox {

// Feeds values one after the other into one hash; positive and negative zero hash alike.
class HashCombiner {
public:
    template <typename T>
    HashCombiner& add(const T& value)
    {
        return mix(std::hash<T>{}(value));
    }
    HashCombiner& add(float value) { return mix(std::hash<float>{}(value == 0.0f ? 0.0f : value)); }
    HashCombiner& mix(std::size_t hash)
    {
        m_state ^= hash + 0x9e3779b97f4a7c15ULL + (m_state << 6) + (m_state >> 2);
        return *this;
    }
    std::size_t value() const { return m_state; }

private:
    std::size_t m_state = 0;
};

} // namespace sottovox
