#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mlrt {

// Reads little-endian values from mapped bytes; every read is checked against the end, so a short or
// hostile file ends in a failed read, never in a read past it. Strings are a 64-bit length and bytes.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    bool read(T& value)
    {
        if (m_size - m_position < sizeof(T))
            return false;
        std::memcpy(&value, m_data + m_position, sizeof(T));
        m_position += sizeof(T);
        return true;
    }

    bool read(std::string& value)
    {
        uint64_t length = 0;
        if (!read(length) || length > m_size - m_position)
            return false;
        value.assign(reinterpret_cast<const char*>(m_data + m_position), size_t(length));
        m_position += size_t(length);
        return true;
    }

    bool readBytes(std::string& value, uint64_t length)
    {
        if (length > m_size - m_position)
            return false;
        value.assign(reinterpret_cast<const char*>(m_data + m_position), size_t(length));
        m_position += size_t(length);
        return true;
    }

    bool skip(uint64_t bytes)
    {
        if (bytes > m_size - m_position)
            return false;
        m_position += size_t(bytes);
        return true;
    }

    size_t remaining() const { return m_size - m_position; }
    size_t position() const { return m_position; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

}
