#pragma once

#include "dictation/ShortcutKey.h"
#include "model/Result.h"

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// One key grabbed on the root window of an X server, so its presses reach this client whichever window
// has the focus. The grab holds with and without Caps Lock and Num Lock, which change a press's modifiers.
class X11KeyGrab {
public:
    X11KeyGrab(xcb_connection_t* connection, uint32_t root);
    ~X11KeyGrab();
    X11KeyGrab(const X11KeyGrab&) = delete;
    X11KeyGrab& operator=(const X11KeyGrab&) = delete;

    // Replaces the grabbed key; an error names the key when another program holds it.
    Status grab(const ShortcutKey& key);
    void ungrab();
    // Whether the event (an xcb_generic_event_t) is a press of the grabbed key, reported through the grab;
    // with fewerModifiers, also with only some of its modifiers held.
    bool isPress(const void* event, bool fewerModifiers = false) const;
    // While the key is held, its presses with only some of the modifiers (auto-repeat after a modifier
    // came up first) are grabbed too, so none reaches the focused window as a character.
    void grabFewerModifiers();
    void ungrabFewerModifiers();
    // Gives the keyboard back at once, so typing reaches the focused window while the key is still held.
    void releaseKeyboard();
    // Whether the grabbed key is down now, as the server's key state says.
    bool isDown() const;
    // Sends an event to this client through the server, so it arrives after every event sent before.
    void sendMarker();
    bool isMarker(const void* event) const;

private:
    // Every combination of some of the shortcut's modifiers, with and without the locks.
    template <typename Each>
    void forFewerModifiers(Each each) const;

    xcb_connection_t* m_connection;
    uint32_t m_root;
    std::optional<uint8_t> m_keycode;
    uint16_t m_modifiers = 0;
    // An unmapped window of this client's own, the address of the marker.
    uint32_t m_markerWindow = 0;
};
