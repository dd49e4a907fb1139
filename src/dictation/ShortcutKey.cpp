/*
 * Turns a key press reported by Qt, or a stored key-sequence text, into the keysym and modifier
 * mask that an X grab needs. sequenceFor() builds the portable text and passes it through
 * fromSequence(), so one set of checks decides what is accepted on both paths. Ctrl+Alt+D becomes
 * keysym 0x64 with mask 4 | 8 = 12.
 */
#include "dictation/ShortcutKey.h"

#include <QKeySequence>

#include <array>
#include <utility>

namespace {

AppError shortcutError(const QString& description)
{
    return AppError{"Dictation", 2, description, {}};
}

constexpr std::array<std::pair<int, uint32_t>, 20> kSpecialKeys{{
    {Qt::Key_Space, 0x20},      {Qt::Key_Escape, 0xff1b},   {Qt::Key_Tab, 0xff09},     {Qt::Key_Backspace, 0xff08},
    {Qt::Key_Return, 0xff0d},   {Qt::Key_Enter, 0xff8d},    {Qt::Key_Insert, 0xff63},  {Qt::Key_Delete, 0xffff},
    {Qt::Key_Pause, 0xff13},    {Qt::Key_Print, 0xff61},    {Qt::Key_Home, 0xff50},    {Qt::Key_End, 0xff57},
    {Qt::Key_Left, 0xff51},     {Qt::Key_Up, 0xff52},       {Qt::Key_Right, 0xff53},   {Qt::Key_Down, 0xff54},
    {Qt::Key_PageUp, 0xff55},   {Qt::Key_PageDown, 0xff56}, {Qt::Key_ScrollLock, 0xff14}, {Qt::Key_Menu, 0xff67},
}};

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// Letters come first because Qt numbers them as capitals while the keysym wanted is the lower-case
// one: Qt::Key_D gives 'a' + 3 = 0x64. Function keys are consecutive in both numberings, so F5 is
// 0xffbe + 4 = 0xffc2. 0 means the key has no keysym here.
uint32_t keysymForKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint32_t(key - Qt::Key_A + 'a');
    if (key > 0x20 && key <= 0xff)
        return uint32_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return uint32_t(0xffbe + key - Qt::Key_F1);
    for (const auto& [qtKey, keysym] : kSpecialKeys)
        if (qtKey == key)
            return keysym;
    return 0;
}

uint16_t xModifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= xShiftMask;
    if (modifiers & Qt::ControlModifier)
        mask |= xControlMask;
    if (modifiers & Qt::AltModifier)
        mask |= xMod1Mask;
    if (modifiers & Qt::MetaModifier)
        mask |= xMod4Mask;
    return mask;
}

} // namespace

Result<QString> ShortcutKey::sequenceFor(int key, int modifiers)
{
    // Other bits, such as the keypad flag, are dropped so they cannot end up in the stored text.
    const Qt::KeyboardModifiers held =
        Qt::KeyboardModifiers(modifiers) & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (isModifierKey(key))
        return shortcutError(QStringLiteral("Hold the modifiers and press one more key."));
    const QString sequence = QKeySequence(QKeyCombination(held, Qt::Key(key))).toString(QKeySequence::PortableText);
    // The parsed shortcut is discarded; parsing serves to refuse a key here with the same message
    // that loading the text would give.
    const Result<ShortcutKey> shortcut = fromSequence(sequence);
    if (!shortcut)
        return shortcut.error();
    return sequence;
}

Result<ShortcutKey> ShortcutKey::fromSequence(const QString& portableText)
{
    const QKeySequence sequence = QKeySequence::fromString(portableText, QKeySequence::PortableText);
    // Empty text counts 0 and a chord such as "Ctrl+K, Ctrl+C" counts 2; both are refused.
    if (sequence.count() != 1)
        return shortcutError(QStringLiteral("A dictation shortcut is one key with its modifiers."));
    const QKeyCombination combination = sequence[0];
    const QString text = sequence.toString(QKeySequence::NativeText);
    const uint32_t keysym = keysymForKey(combination.key());
    if (keysym == 0 || isModifierKey(combination.key()))
        return shortcutError(QStringLiteral("%1 cannot be a dictation shortcut: choose another key.").arg(text));
    const uint16_t modifiers = xModifiers(combination.keyboardModifiers());
    // A character key alone (or with Shift) would be taken from every program's typing.
    if (keysym < 0x100 && (modifiers & ~xShiftMask) == 0)
        return shortcutError(QStringLiteral("%1 would stop that character from being typed anywhere: add Ctrl, Alt or "
                                            "Super, or choose a function key.").arg(text));
    return ShortcutKey{keysym, modifiers, text};
}
