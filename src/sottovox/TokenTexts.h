#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sottovox {

// Each token id's printable text and raw bytes, found by binary search over one id-sorted list whose
// texts share one buffer. Fill with add(), then seal() once before any lookup.
class TokenTexts {
public:
    void reserve(std::size_t entries);
    // An entry that replaces wins over earlier ones of its id; one that does not yields to any earlier.
    void add(std::int64_t id, std::string_view text, std::string_view bytes, bool replaces);
    void seal();
    std::optional<std::string_view> text(std::int64_t id) const;
    std::optional<std::string_view> bytes(std::int64_t id) const;

private:
    struct Entry {
        std::int64_t id = 0;
        std::uint32_t text = 0;
        std::uint32_t textLength = 0;
        std::uint32_t bytes = 0;
        std::uint32_t bytesLength = 0;
        bool replaces = false;
    };

    const Entry* find(std::int64_t id) const;
    std::string_view slice(std::uint32_t offset, std::uint32_t length) const { return std::string_view(m_buffer).substr(offset, length); }

    std::string m_buffer;
    std::vector<Entry> m_entries;
};

} // namespace sottovox
