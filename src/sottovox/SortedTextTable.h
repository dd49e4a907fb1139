#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sottovox {

// Texts with a number each, found by binary search: one buffer holds every text, so a vocabulary of
// 50 000 entries takes two small blocks instead of a node and a string apiece. Fill with add(), then
// seal() once before any find().
class SortedTextTable {
public:
    void reserve(std::size_t entries);
    void add(std::string_view text, std::int64_t value);
    // Sorts; of entries with the same text, the first added stays.
    void seal();
    std::optional<std::int64_t> find(std::string_view text) const;

private:
    struct Entry {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::int64_t value = 0;
    };

    std::string_view textOf(const Entry& entry) const { return std::string_view(m_texts).substr(entry.offset, entry.length); }

    std::string m_texts;
    std::vector<Entry> m_entries;
};

} // namespace sottovox
