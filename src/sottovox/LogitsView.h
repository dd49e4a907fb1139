#pragma once

#include "mlrt/MultiArray.h"

#include <cstdint>
#include <limits>

namespace sottovox {

// The V logits of a [1, 1, V] float32 array, addressed through the array's own last stride.
class LogitsView {
public:
    explicit LogitsView(const mlrt::MultiArray& logits)
        : m_data(static_cast<float*>(logits.data())), m_count(logits.shape().back()), m_stride(logits.strides().back())
    {
    }

    std::int64_t count() const { return m_count; }
    bool contiguous() const { return m_stride == 1; }
    float* data() const { return m_data; }
    float& operator[](std::int64_t i) const { return m_data[i * m_stride]; }
    // Forbids [begin, end), clamped to the vocabulary.
    void forbid(std::int64_t begin, std::int64_t end) const
    {
        begin = begin < 0 ? 0 : begin;
        end = end > m_count ? m_count : end;
        for (std::int64_t i = begin; i < end; ++i)
            (*this)[i] = -std::numeric_limits<float>::infinity();
    }

private:
    float* m_data;
    std::int64_t m_count;
    std::int64_t m_stride;
};

} // namespace sottovox
