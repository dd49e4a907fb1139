/*
 * Keeps texts end to end in one buffer and looks them up through entries sorted by text. Entries
 * hold offsets, not views, so they survive when the buffer grows or shrinks.
 */
#include "SortedTextTable.h"

#include <algorithm>

namespace sottovox {

void SortedTextTable::reserve(std::size_t entries)
{
    m_entries.reserve(entries);
}

void SortedTextTable::add(std::string_view text, std::int64_t value)
{
    // The offset is taken before the append. It has 32 bits, so all texts together must stay below
    // 4 GiB.
    m_entries.push_back({std::uint32_t(m_texts.size()), std::uint32_t(text.size()), value});
    m_texts.append(text);
}

void SortedTextTable::seal()
{
    const auto byText = [this](const Entry& a, const Entry& b) { return textOf(a) < textOf(b); };
    // Stability makes the first added duplicate win below.
    std::stable_sort(m_entries.begin(), m_entries.end(), byText);
    const auto sameText = [this](const Entry& a, const Entry& b) { return textOf(a) == textOf(b); };
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(), sameText), m_entries.end());
    m_entries.shrink_to_fit();
    m_texts.shrink_to_fit();
}

std::optional<std::int64_t> SortedTextTable::find(std::string_view text) const
{
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), text,
                                        [this](const Entry& entry, std::string_view key) { return textOf(entry) < key; });
    // The search returns the first entry not below the key, which may be a different text.
    if (found == m_entries.end() || textOf(*found) != text)
        return std::nullopt;
    return found->value;
}

} // namespace sottovox
