#pragma once

#include <cstdint>

// The X keysym that types one character: Latin-1 characters are their own keysyms, the rest of Unicode
// sits at 0x01000000 plus the code point, and the control characters a typist uses are keys of their own
// (BackSpace, Tab, Return, Escape). 0 for characters no key can type.
uint32_t keysymForCharacter(char32_t character);

inline constexpr uint32_t keysymBackSpace = 0xff08;
inline constexpr uint32_t keysymShiftL = 0xffe1;
