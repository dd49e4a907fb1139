/*
 * Types text into the focused window by faking key presses through XTest. type() turns the text
 * into keysyms, finds a key for each and queues it; pressPending() sends the queue and finish()
 * waits for the server. A character the keyboard lacks gets a spare key whose mapping is changed
 * for it, and m_lent remembers what that key held before. The map belongs to the server and is
 * shared by its clients, so restoreKeyboardMap() has to put those keys back.
 */
#include "dictation/XTestTypist.h"

#include "dictation/Keysyms.h"
#include "dictation/TextKeysyms.h"
#include "dictation/XKeyboardMap.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

AppError typingError(const QString& description)
{
    return AppError{"Dictation", 1, description, {}};
}

// When each keycode lent by this process was given back. A client may still hold a key's earlier character
// for a while after the map changed, so the key given back longest ago (or never lent) is lent first.
std::map<uint8_t, std::chrono::steady_clock::time_point>& givenBack()
{
    static std::map<uint8_t, std::chrono::steady_clock::time_point> keys;
    return keys;
}

// The list must not be empty, as the result of the search is dereferenced. With 200 given back at
// 10 s, 201 at 5 s and 202 never lent, 202 wins; without it, 201 does.
uint8_t longestFree(const std::vector<uint8_t>& spare)
{
    const auto& returned = givenBack();
    return *std::min_element(spare.begin(), spare.end(), [&](uint8_t a, uint8_t b) {
        const auto at = returned.find(a), bt = returned.find(b);
        if (at == returned.end() || bt == returned.end())
            return at == returned.end() && bt != returned.end();
        return at->second < bt->second;
    });
}

}

Result<std::unique_ptr<XTestTypist>> XTestTypist::connect(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    // A null name makes xcb use the DISPLAY variable. xcb_connect() returns an object even on
    // failure, so the error path has to disconnect it too.
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return typingError(QStringLiteral("Dictation cannot reach the X server to type."));
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) {
        xcb_disconnect(connection);
        return typingError(QStringLiteral("The X server does not offer the XTest extension, so dictation cannot type."));
    }
    return std::unique_ptr<XTestTypist>(new XTestTypist(connection));
}

XTestTypist::XTestTypist(xcb_connection_t* connection) : m_connection(connection)
{
    // The window focused now becomes the target that type() checks before each text. Without one,
    // targetStatus() has nothing to check and passes.
    if (auto* focus = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)) {
        if (focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
            m_target = focus->focus;
        std::free(focus);
    }
}

// Keys pressed after the target closed would reach whichever window the focus fell back to.
Status XTestTypist::targetStatus() const
{
    if (m_target == XCB_NONE)
        return std::nullopt;
    auto* attributes = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_target), nullptr);
    if (!attributes)
        return typingError(QStringLiteral("The window dictation typed into has closed."));
    std::free(attributes);
    return std::nullopt;
}

XTestTypist::~XTestTypist()
{
    // The map can only be restored while the connection is open.
    restoreKeyboardMap();
    xcb_disconnect(m_connection);
}

Status XTestTypist::connectionStatus() const
{
    if (xcb_connection_has_error(m_connection))
        return typingError(QStringLiteral("The connection to the X server was lost while dictation typed."));
    return std::nullopt;
}

Result<KeyboardMapping> XTestTypist::fetchMapping() const
{
    return fetchKeyboardMapping(m_connection);
}

// Changes one keycode, reading perKeycode entries from keysyms, which must hold at least that
// many. The checked request waits for the server's verdict.
Status XTestTypist::remap(uint8_t keycode, const std::vector<uint32_t>& keysyms, int perKeycode)
{
    const auto cookie = xcb_change_keyboard_mapping_checked(m_connection, 1, keycode, uint8_t(perKeycode), keysyms.data());
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
        std::free(error);
        return typingError(QStringLiteral("The X server refused to change its keyboard map for a character."));
    }
    return std::nullopt;
}

Result<KeyboardMapping::Key> XTestTypist::lend(uint32_t keysym, const KeyboardMapping& mapping)
{
    std::vector<uint8_t> spare = mapping.spareKeycodes();
    // The mapping is a snapshot, so a key lent since it was taken still looks spare there.
    std::erase_if(spare, [this](uint8_t keycode) {
        return std::any_of(m_lent.begin(), m_lent.end(), [keycode](const LentKey& lent) { return lent.keycode == keycode; });
    });
    LentKey* slot = nullptr;
    if (!spare.empty()) {
        const uint8_t keycode = longestFree(spare);
        // Recorded before the map changes, so the original keysyms are there to restore even if a
        // later step fails.
        m_lent.push_back(LentKey{keycode, 0, mapping.keysyms(keycode), 0, {}});
        slot = &m_lent.back();
    } else if (!m_lent.empty()) {
        // With no spare key left, the lent key used longest ago is given the new character.
        slot = &*std::min_element(m_lent.begin(), m_lent.end(),
            [](const LentKey& a, const LentKey& b) { return a.lastUse < b.lastUse; });
        // Queued presses may still need this key's present character, so they go out before it is
        // remapped. That also refreshes lastPress, from which the wait on the next line counts.
        // The slot pointer stays valid because m_lent does not change size.
        pressPending();
        std::this_thread::sleep_until(slot->lastPress + keyReuseDelay);
    } else {
        return typingError(QStringLiteral("The keyboard map has no free key to type a character it lacks."));
    }
    std::vector<uint32_t> keysyms(size_t(mapping.keysymsPerKeycode()), 0);
    keysyms[0] = keysym;
    // The character sits on the shifted level too. X reads a lone letter as a lower and upper case
    // pair, so a capital stored only once would come out small.
    if (keysyms.size() > 1)
        keysyms[1] = keysym;
    if (Status failed = remap(slot->keycode, keysyms, mapping.keysymsPerKeycode()))
        return *failed;
    slot->keysym = keysym;
    // Makes the next pressPending() wait for clients to read the new map.
    m_mapChanged = true;
    slot->lastUse = ++m_uses;
    return KeyboardMapping::Key{slot->keycode, false};
}

Result<KeyboardMapping::Key> XTestTypist::keyFor(uint32_t keysym, const KeyboardMapping& mapping)
{
    // Lent keys are searched first, because the snapshot predates any lending done during this
    // call.
    for (LentKey& lent : m_lent) {
        if (lent.keysym == keysym) {
            lent.lastUse = ++m_uses;
            return KeyboardMapping::Key{lent.keycode, false};
        }
    }
    if (auto key = mapping.find(keysym))
        return *key;
    return lend(keysym, mapping);
}

void XTestTypist::pressPending()
{
    // Characters lent since the last presses share this one wait, which is why type() queues keys
    // instead of pressing each at once.
    if (m_mapChanged) {
        // Clients read a changed map when told of the change; a press that reaches them at the same moment
        // is looked up in the map they had, which lacks the character.
        finish();
        std::this_thread::sleep_for(mapSettleDelay);
        m_mapChanged = false;
    }
    auto fake = [this](uint8_t type, uint8_t keycode) {
        xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // Shift goes down and up around each key that needs it, so no Shift carries over to the next
    // character.
    for (const KeyboardMapping::Key& key : m_pending) {
        if (key.shift)
            fake(XCB_KEY_PRESS, m_shiftKeycode);
        fake(XCB_KEY_PRESS, key.keycode);
        fake(XCB_KEY_RELEASE, key.keycode);
        if (key.shift)
            fake(XCB_KEY_RELEASE, m_shiftKeycode);
    }
    xcb_flush(m_connection);
    const auto now = std::chrono::steady_clock::now();
    // Lent keys just pressed get a new time, so lend() will not change them before clients have
    // had time to look the press up.
    for (LentKey& lent : m_lent) {
        if (std::any_of(m_pending.begin(), m_pending.end(), [&](const KeyboardMapping::Key& key) { return key.keycode == lent.keycode; }))
            lent.lastPress = now;
    }
    m_pending.clear();
}

Status XTestTypist::finish()
{
    xcb_flush(m_connection);
    // A round trip, so every press has reached the server when this returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return connectionStatus();
}

Status XTestTypist::type(const QString& text)
{
    // The whole text is converted before any key is pressed, so a character without a keysym fails
    // with nothing typed.
    const auto keysyms = keysymsForText(text);
    if (!keysyms)
        return keysyms.error();
    if (Status gone = targetStatus())
        return gone;
    const auto mapping = fetchMapping();
    if (!mapping)
        return mapping.error();
    const auto shift = mapping.value().find(keysymShiftL);
    m_shiftKeycode = shift ? shift->keycode : 0;
    for (uint32_t keysym : keysyms.value()) {
        const auto key = keyFor(keysym, mapping.value());
        // Drops the queued keys, so they do not appear with the next text. Keys that lend()
        // already sent to free a slot stay typed.
        if (!key) {
            m_pending.clear();
            return key.error();
        }
        // Keycode 0 stands for a missing Shift, and this check keeps it from being pressed.
        if (key.value().shift && !shift) {
            m_pending.clear();
            return typingError(QStringLiteral("The keyboard map has no Shift key to type a capital."));
        }
        m_pending.push_back(key.value());
    }
    pressPending();
    return finish();
}

Status XTestTypist::erase(int characters)
{
    // Erasing 3 characters types three backspaces along the same path as text. A negative count
    // becomes 0, which types nothing but still checks the target and the connection.
    return type(QString(qsizetype(std::max(characters, 0)), QLatin1Char('\b')));
}

Status XTestTypist::restoreKeyboardMap()
{
    Status outcome;
    for (const LentKey& lent : m_lent) {
        // A failed key does not stop the others from being restored; the first error is the one
        // reported.
        if (Status failed = remap(lent.keycode, lent.original, int(lent.original.size())); failed && !outcome)
            outcome = failed;
        givenBack()[lent.keycode] = std::chrono::steady_clock::now();
    }
    // With the list empty, a second call, such as the destructor's, changes no keys.
    m_lent.clear();
    xcb_flush(m_connection);
    return outcome ? outcome : connectionStatus();
}
