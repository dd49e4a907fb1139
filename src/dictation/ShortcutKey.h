#pragma once

#include "model/Result.h"

#include <QString>

#include <cstdint>

// A dictation shortcut as the X server knows keys: a keysym and the core modifier mask that must be held
// with it. Made from Qt's key-sequence text, so the page and the grab agree on what was chosen.
struct ShortcutKey {
    uint32_t keysym = 0;
    uint16_t modifiers = 0;
    // What a person reads: "Ctrl+Alt+D".
    QString text;

    // The shortcut a key pressed with modifiers (Qt's values) makes; an error says why it cannot be one.
    static Result<QString> sequenceFor(int key, int modifiers);
    static Result<ShortcutKey> fromSequence(const QString& portableText);
};

inline constexpr uint16_t xShiftMask = 1;
inline constexpr uint16_t xLockMask = 2;
inline constexpr uint16_t xControlMask = 4;
inline constexpr uint16_t xMod1Mask = 8;
inline constexpr uint16_t xMod2Mask = 16;
inline constexpr uint16_t xMod4Mask = 64;
