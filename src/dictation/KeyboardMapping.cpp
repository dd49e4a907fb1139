/*
 * Answers lookups on a flat keysym table in which each keycode owns m_perKeycode neighbouring
 * entries. An index counts keys from zero; adding m_first turns it into a keycode.
 */
#include "dictation/KeyboardMapping.h"

#include <algorithm>
#include <utility>

KeyboardMapping::KeyboardMapping(uint8_t firstKeycode, int keysymsPerKeycode, std::vector<uint32_t> keysyms)
    : m_first(firstKeycode), m_perKeycode(keysymsPerKeycode), m_keysyms(std::move(keysyms))
{
}

int KeyboardMapping::keyCount() const
{
    // A default-constructed map has no columns; the check avoids dividing by zero and makes every
    // lookup come back empty.
    return m_perKeycode > 0 ? int(m_keysyms.size()) / m_perKeycode : 0;
}

uint32_t KeyboardMapping::at(int index, int column) const
{
    // A map may have a single column, so find() can ask for one that is not there. The index is
    // not checked: callers keep it below keyCount().
    if (column >= m_perKeycode)
        return 0;
    return m_keysyms[size_t(index * m_perKeycode + column)];
}

std::optional<KeyboardMapping::Key> KeyboardMapping::find(uint32_t keysym) const
{
    // Columns form the outer loop, so all keys are tried without Shift before any with it. With
    // m_first 8, a match at index 30 in column 0 gives keycode 38, no Shift.
    for (int column = 0; column < 2; ++column) {
        for (int index = 0; index < keyCount(); ++index) {
            if (at(index, column) == keysym)
                return Key{uint8_t(m_first + index), column == 1};
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> KeyboardMapping::spareKeycodes() const
{
    std::vector<uint8_t> spare;
    for (int index = 0; index < keyCount(); ++index) {
        const auto begin = m_keysyms.begin() + index * m_perKeycode;
        if (std::all_of(begin, begin + m_perKeycode, [](uint32_t keysym) { return keysym == 0; }))
            spare.push_back(uint8_t(m_first + index));
    }
    return spare;
}

std::vector<uint32_t> KeyboardMapping::keysyms(uint8_t keycode) const
{
    // Computed as int, so a keycode below the first goes negative and is refused: 5 - 8 is -3.
    const int index = keycode - m_first;
    if (index < 0 || index >= keyCount())
        return {};
    const auto begin = m_keysyms.begin() + index * m_perKeycode;
    return {begin, begin + m_perKeycode};
}
