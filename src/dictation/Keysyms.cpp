/*
 * Maps a code point to its keysym by ranges, special keys first.
 */
#include "dictation/Keysyms.h"

uint32_t keysymForCharacter(char32_t character)
{
    switch (character) {
    case U'\b':
        return keysymBackSpace;
    case U'\t':
        return 0xff09;
    case U'\n':
    case U'\r':
        return 0xff0d;
    case U'\x1b':
        return 0xff1b;
    default:
        break;
    }
    if (character < 0x20 || (character >= 0x7f && character < 0xa0))
        return 0;
    if (character < 0x100)
        return character;
    // Surrogates and values past Unicode's end are not characters.
    if (character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
        return 0;
    // For example, U+20AC becomes 0x010020ac.
    return 0x01000000 | character;
}
