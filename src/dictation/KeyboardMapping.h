#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// A copy of the X server's core keyboard map: for each keycode from the first, its keysyms by column
// (column 0 without Shift, column 1 with it).
class KeyboardMapping {
public:
    struct Key {
        uint8_t keycode = 0;
        bool shift = false;
    };

    KeyboardMapping() = default;
    KeyboardMapping(uint8_t firstKeycode, int keysymsPerKeycode, std::vector<uint32_t> keysyms);

    // The key that types the keysym at the first two levels; a key without Shift is preferred.
    std::optional<Key> find(uint32_t keysym) const;
    // Keycodes the server knows that carry no keysym at all, free to lend to a character for a moment.
    std::vector<uint8_t> spareKeycodes() const;
    std::vector<uint32_t> keysyms(uint8_t keycode) const;
    int keysymsPerKeycode() const { return m_perKeycode; }

private:
    uint32_t at(int index, int column) const;
    int keyCount() const;

    uint8_t m_first = 0;
    int m_perKeycode = 0;
    std::vector<uint32_t> m_keysyms;
};
