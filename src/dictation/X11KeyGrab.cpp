/*
 * Grabs one key on the root window and recognises its presses among the events the caller passes
 * in. The keycode and modifier mask are the shared state: grab() sets them, the press, key-state
 * and extra-grab methods read them, and an empty keycode means that nothing is grabbed. A client
 * message sent to a private window lets the caller tell when earlier events have been delivered.
 */
#include "dictation/X11KeyGrab.h"

#include "dictation/XKeyboardMap.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {

// X matches a grab's modifiers exactly, so each combination is grabbed four times: plain, with
// Caps Lock, with Num Lock and with both.
constexpr std::array<uint16_t, 4> kLockVariants{0, xLockMask, xMod2Mask, xLockMask | xMod2Mask};
constexpr uint8_t kBadAccess = 10;

AppError grabError(const QString& description)
{
    return AppError{"Dictation", 3, description, {}};
}

} // namespace

X11KeyGrab::X11KeyGrab(xcb_connection_t* connection, uint32_t root)
    : m_connection(connection), m_root(root), m_markerWindow(xcb_generate_id(connection))
{
    // An input-only window must have depth 0 and border 0. It is never mapped, since it only has
    // to exist as an address.
    xcb_create_window(m_connection, 0, m_markerWindow, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(m_connection);
}

X11KeyGrab::~X11KeyGrab()
{
    ungrab();
    xcb_destroy_window(m_connection, m_markerWindow);
    xcb_flush(m_connection);
}

Status X11KeyGrab::grab(const ShortcutKey& key)
{
    // The old key goes first, so after any failure below no key is grabbed.
    ungrab();
    const Result<KeyboardMapping> mapping = fetchKeyboardMapping(m_connection);
    if (!mapping)
        return mapping.error();
    const std::optional<KeyboardMapping::Key> found = mapping.value().find(key.keysym);
    if (!found)
        return grabError(QStringLiteral("This keyboard has no key for %1: choose another shortcut.").arg(key.text));
    // A keysym found on the shifted level of its key can only be pressed with Shift, so Shift
    // joins the mask that isPress() later compares.
    const uint16_t modifiers = key.modifiers | (found->shift ? xShiftMask : 0);
    // All four requests are sent before the first answer is awaited, which saves a round trip for
    // each.
    std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
    for (size_t i = 0; i < kLockVariants.size(); ++i)
        cookies[i] = xcb_grab_key_checked(m_connection, 0, m_root, modifiers | kLockVariants[i], found->keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Recorded before the answers are checked, because ungrab() needs both values to release the
    // variants that succeeded when another one failed.
    m_keycode = found->keycode;
    m_modifiers = modifiers;
    uint8_t failure = 0;
    for (const xcb_void_cookie_t cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            failure = failure ? failure : error->error_code;
            std::free(error);
        }
    if (failure == 0)
        return std::nullopt;
    ungrab();
    if (failure == kBadAccess)
        return grabError(QStringLiteral("%1 is taken by another program: choose another dictation shortcut.").arg(key.text));
    return grabError(QStringLiteral("The X server refused the dictation shortcut %1.").arg(key.text));
}

void X11KeyGrab::ungrab()
{
    if (!m_keycode)
        return;
    // Must run while the keycode is still set, or the extra grabs would stay.
    ungrabFewerModifiers();
    for (const uint16_t lock : kLockVariants)
        xcb_ungrab_key(m_connection, *m_keycode, m_root, m_modifiers | lock);
    xcb_flush(m_connection);
    m_keycode.reset();
}

bool X11KeyGrab::isPress(const void* event, bool fewerModifiers) const
{
    if (!m_keycode || (static_cast<const xcb_generic_event_t*>(event)->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(event);
    // The locks are ignored, and 0xff cuts off the pointer-button bits above the eight modifiers.
    // Ctrl+Alt with Num Lock is 4 + 8 + 16 = 28 and compares as 12.
    const uint16_t held = press->state & ~(xLockMask | xMod2Mask) & 0xff;
    return press->detail == *m_keycode && press->event == m_root
        && (held == m_modifiers || (fewerModifiers && (held & ~m_modifiers) == 0));
}

template <typename Each>
void X11KeyGrab::forFewerModifiers(Each each) const
{
    // Without modifiers there is no smaller combination; the loop would visit mask 0, the
    // shortcut's own grab, and ungrabFewerModifiers() would release it.
    if (m_modifiers == 0)
        return;
    // Subtracting 1 and masking steps down through the proper subsets of the mask: for 12
    // (Ctrl+Alt) it yields 8, 4 and 0, each with four lock variants, so 12 calls. The test for 0
    // comes after the calls, so that 0 is visited too.
    for (uint16_t some = (m_modifiers - 1) & m_modifiers;; some = (some - 1) & m_modifiers) {
        for (const uint16_t lock : kLockVariants)
            each(uint16_t(some | lock));
        if (some == 0)
            break;
    }
}

void X11KeyGrab::grabFewerModifiers()
{
    if (!m_keycode)
        return;
    // A combination another program holds is left to it: this only keeps stray repeats from the focused window.
    forFewerModifiers([this](uint16_t modifiers) {
        const auto cookie = xcb_grab_key_checked(m_connection, 0, m_root, modifiers, *m_keycode, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        std::free(xcb_request_check(m_connection, cookie));
    });
}

void X11KeyGrab::ungrabFewerModifiers()
{
    if (!m_keycode)
        return;
    forFewerModifiers([this](uint16_t modifiers) { xcb_ungrab_key(m_connection, *m_keycode, m_root, modifiers); });
    xcb_flush(m_connection);
}

void X11KeyGrab::releaseKeyboard()
{
    // A press of a grabbed key starts an active grab of the whole keyboard. This ends that one and
    // leaves the key grabs in place for the next press.
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

bool X11KeyGrab::isDown() const
{
    if (!m_keycode)
        return false;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (!reply)
        return false;
    // The reply holds one bit for each keycode: keycode 40 is bit 0 of byte 5.
    const bool down = reply->keys[*m_keycode / 8] & (1 << (*m_keycode % 8));
    std::free(reply);
    return down;
}

void X11KeyGrab::sendMarker()
{
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = m_markerWindow;
    marker.type = XCB_ATOM_NONE;
    // With no event mask, the event goes to the client that made the window: this one.
    xcb_send_event(m_connection, 0, m_markerWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&marker));
    xcb_flush(m_connection);
}

bool X11KeyGrab::isMarker(const void* event) const
{
    // The server sets the top bit of the type on events sent by clients, so it is masked off
    // before comparing.
    if ((static_cast<const xcb_generic_event_t*>(event)->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    return static_cast<const xcb_client_message_event_t*>(event)->window == m_markerWindow;
}
