/*
 * Reads the keysym table for the server's whole keycode range in one request. With keycodes 8 to
 * 255 it asks for 248. The keysyms lie inside the reply, so they are copied before it is freed.
 */
#include "dictation/XKeyboardMap.h"

#include <xcb/xcb.h>

#include <cstdlib>

Result<KeyboardMapping> fetchKeyboardMapping(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - first + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    if (!reply)
        return AppError{"Dictation", 1, QStringLiteral("The X server did not give its keyboard map."), {}};
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    std::vector<uint32_t> copy(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
    KeyboardMapping mapping(first, reply->keysyms_per_keycode, std::move(copy));
    std::free(reply);
    return mapping;
}
