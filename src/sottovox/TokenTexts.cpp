/*
 * Stores the text and bytes of many tokens in a single string, with small fixed-size entries that
 * point into it by offset. add only appends; seal sorts the entries and settles duplicates, and
 * the lookups rely on that order for their binary search.
 */
#include "TokenTexts.h"

#include <algorithm>

namespace sottovox {

void TokenTexts::reserve(std::size_t entries)
{
    m_entries.reserve(entries);
}

void TokenTexts::add(std::int64_t id, std::string_view text, std::string_view bytes, bool replaces)
{
    // Offsets survive the buffer's reallocation where pointers would not. With 10 bytes stored, a
    // text of 3 and bytes of 2 land at offsets 10 and 13. Being 32-bit, offsets require the buffer
    // to stay below 4 GiB.
    Entry entry{id, std::uint32_t(m_buffer.size()), std::uint32_t(text.size()), 0, std::uint32_t(bytes.size()), replaces};
    m_buffer.append(text);
    entry.bytes = std::uint32_t(m_buffer.size());
    m_buffer.append(bytes);
    m_entries.push_back(entry);
}

void TokenTexts::seal()
{
    // The sort must be stable, because the loop below settles duplicates by the order they were
    // added. For one id added as A, then B that replaces, then C that does not, B is kept.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        if (kept.empty() || kept.back().id != entry.id)
            kept.push_back(entry);
        else if (entry.replaces)
            kept.back() = entry;
    }
    m_entries = std::move(kept);
    m_buffer.shrink_to_fit();
}

const TokenTexts::Entry* TokenTexts::find(std::int64_t id) const
{
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                        [](const Entry& entry, std::int64_t key) { return entry.id < key; });
    return found != m_entries.end() && found->id == id ? &*found : nullptr;
}

// The view points into the shared buffer, so a later add or seal can invalidate it. An unknown id
// gives nullopt, which differs from a known id with an empty text.
std::optional<std::string_view> TokenTexts::text(std::int64_t id) const
{
    if (const Entry* entry = find(id))
        return slice(entry->text, entry->textLength);
    return std::nullopt;
}

std::optional<std::string_view> TokenTexts::bytes(std::int64_t id) const
{
    if (const Entry* entry = find(id))
        return slice(entry->bytes, entry->bytesLength);
    return std::nullopt;
}

} // namespace sottovox
