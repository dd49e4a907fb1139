#pragma once

#include "dictation/KeyboardMapping.h"
#include "dictation/TypingChannel.h"
#include "model/Result.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

// Types text into whatever window has the keyboard focus on an X server, as key presses through the XTest
// extension. Characters the keyboard map lacks are typed through spare keycodes lent to them; the lent keys
// keep their characters until restoreKeyboardMap() (or destruction), because a client looks a key up only
// when it reads the press, which may be after this returns. When more characters lack a key than there are
// spare keys, the key used longest ago is lent again, but only after keyReuseDelay since its last press,
// which leaves the target time to read that press with the key's old character.
class XTestTypist : public TypingChannel {
public:
    // An empty display means $DISPLAY.
    static Result<std::unique_ptr<XTestTypist>> connect(const QString& display = {});
    ~XTestTypist() override;
    XTestTypist(const XTestTypist&) = delete;
    XTestTypist& operator=(const XTestTypist&) = delete;

    Status type(const QString& text) override;
    Status erase(int characters) override;
    Status release() override { return restoreKeyboardMap(); }
    Status restoreKeyboardMap();

    static constexpr std::chrono::milliseconds keyReuseDelay{250};
    static constexpr std::chrono::milliseconds mapSettleDelay{50};

private:
    struct LentKey {
        uint8_t keycode = 0;
        uint32_t keysym = 0;
        std::vector<uint32_t> original;
        uint64_t lastUse = 0;
        std::chrono::steady_clock::time_point lastPress;
    };

    explicit XTestTypist(xcb_connection_t* connection);
    Result<KeyboardMapping> fetchMapping() const;
    Result<KeyboardMapping::Key> keyFor(uint32_t keysym, const KeyboardMapping& mapping);
    Result<KeyboardMapping::Key> lend(uint32_t keysym, const KeyboardMapping& mapping);
    Status remap(uint8_t keycode, const std::vector<uint32_t>& keysyms, int perKeycode);
    void pressPending();
    Status finish();
    Status connectionStatus() const;

    xcb_connection_t* m_connection = nullptr;
    std::vector<LentKey> m_lent;
    uint64_t m_uses = 0;
    // Presses wait until every key they need is lent, so a target reads the map changes before them.
    std::vector<KeyboardMapping::Key> m_pending;
    uint8_t m_shiftKeycode = 0;
    bool m_mapChanged = false;
};
