// What a key pressed in the shortcut field becomes, and how the grab reads a stored shortcut back.
#include "dictation/ShortcutKey.h"

#include <gtest/gtest.h>

namespace {

// Takes each key press to its stored text and that text back to what the grab needs, so the two
// directions cannot drift apart unnoticed.
TEST(ShortcutKeyTest, KeysBecomeKeysymsAndModifierMasks)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* sequence;
        uint32_t keysym;
        uint16_t mask;
    };
    // The sequence shows a letter as a capital while its keysym is the small one, 'd' for
    // Ctrl+Alt+D. Alt maps to Mod1 and Meta to Mod4. The keypad flag of the last case leaves no
    // trace in the text or in the mask.
    const Case cases[] = {
        {Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+D", 'd', xControlMask | xMod1Mask},
        {Qt::Key_Space, Qt::MetaModifier, "Meta+Space", 0x20, xMod4Mask},
        {Qt::Key_F9, Qt::NoModifier, "F9", 0xffc6, 0},
        {Qt::Key_Pause, Qt::ShiftModifier, "Shift+Pause", 0xff13, xShiftMask},
        {Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, "Ctrl+5", '5', xControlMask},
    };
    for (const Case& c : cases) {
        const Result<QString> sequence = ShortcutKey::sequenceFor(c.key, int(c.modifiers));
        // Fatal, because the lines after it read the value, which a failed result does not have.
        ASSERT_TRUE(sequence) << c.sequence << ": " << sequence.error().description.toStdString();
        EXPECT_EQ(sequence.value(), QString::fromLatin1(c.sequence));
        const Result<ShortcutKey> key = ShortcutKey::fromSequence(sequence.value());
        ASSERT_TRUE(key) << c.sequence;
        EXPECT_EQ(key.value().keysym, c.keysym) << c.sequence;
        EXPECT_EQ(key.value().modifiers, c.mask) << c.sequence;
    }
}

TEST(ShortcutKeyTest, KeysThatCannotServeSayWhy)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* message;
    };
    // Shift alone does not make a letter acceptable, since Shift+A still types a character,
    // whereas F9 needs no modifier in the test above. A modifier pressed by itself is incomplete,
    // and its message asks for one more key.
    const Case cases[] = {
        {Qt::Key_Control, Qt::ControlModifier, "Hold the modifiers and press one more key."},
        {Qt::Key_D, Qt::NoModifier, "D would stop that character from being typed anywhere: add Ctrl, Alt or Super, or "
                                    "choose a function key."},
        {Qt::Key_A, Qt::ShiftModifier, "Shift+A would stop that character from being typed anywhere: add Ctrl, Alt or "
                                       "Super, or choose a function key."},
        {Qt::Key_VolumeUp, Qt::ControlModifier, "Ctrl+Volume Up cannot be a dictation shortcut: choose another key."},
    };
    for (const Case& c : cases) {
        const Result<QString> sequence = ShortcutKey::sequenceFor(c.key, int(c.modifiers));
        ASSERT_FALSE(sequence) << c.message;
        EXPECT_EQ(sequence.error().description, QString::fromUtf8(c.message));
    }
    // This text is refused when read back, so a stored value that sequenceFor did not make is
    // checked as well.
    EXPECT_FALSE(ShortcutKey::fromSequence(QStringLiteral("Ctrl+A, Ctrl+B"))) << "two keys in a row are no shortcut";
}

} // namespace
