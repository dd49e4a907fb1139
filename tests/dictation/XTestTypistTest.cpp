// Dictation's typing on a private X server, measured by what a real X client (type_target) reads from its
// key presses. The Escape a test types last marks the end of what it waits for.
#include "TypeTarget.h"

#include "dictation/XTestTypist.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The server's whole core keyboard map, read on a connection of the test's own.
std::vector<uint32_t> serverKeyboardMap(int* perKeycode = nullptr)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Both ends of the keycode range count, hence the + 1: keycodes 8 to 255 make 248, which still
    // fits the uint8_t.
    auto* reply = xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)), nullptr);
    std::vector<uint32_t> keysyms;
    if (reply) {
        const xcb_keysym_t* begin = xcb_get_keyboard_mapping_keysyms(reply);
        // The keysyms lie inside the reply, so they are copied before it is freed. Without a reply
        // the list stays empty.
        keysyms.assign(begin, begin + xcb_get_keyboard_mapping_keysyms_length(reply));
        if (perKeycode)
            *perKeycode = reply->keysyms_per_keycode;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return keysyms;
}

// Counts the keycodes with no keysym in any column, the ones free to be lent to characters the map
// lacks.
int blankKeycodes()
{
    int perKeycode = 1;
    const std::vector<uint32_t> keysyms = serverKeyboardMap(&perKeycode);
    int blank = 0;
    // The map is one flat list with perKeycode entries for each key: with 7 columns, the third key
    // fills entries 14 to 20. An empty list gives 0.
    for (size_t at = 0; at + size_t(perKeycode) <= keysyms.size(); at += size_t(perKeycode))
        blank += std::all_of(keysyms.begin() + long(at), keysyms.begin() + long(at) + perKeycode, [](uint32_t k) { return k == 0; });
    return blank;
}

std::unique_ptr<XTestTypist> connectTypist()
{
    auto typist = XTestTypist::connect();
    // ADD_FAILURE records the error without returning, which a function with a result needs; the
    // caller then gets null and has to check it.
    if (!typist)
        ADD_FAILURE() << typist.error().description.toStdString();
    return typist ? std::move(typist).value() : nullptr;
}

class XTestTypistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Key presses go to the window with the focus, so without it a test would wait for bytes
        // that cannot come.
        ASSERT_TRUE(target.focused()) << "the target window never received the keyboard focus";
        typist = connectTypist();
        ASSERT_TRUE(typist);
    }

    // Types the text and an Escape, then returns what came before the Escape. That includes
    // anything typed since the previous one, so typed(QString()) collects the output of earlier
    // calls.
    QByteArray typed(const QString& text)
    {
        const Status failed = typist->type(text + QLatin1Char('\x1b'));
        EXPECT_FALSE(failed) << failed->description.toStdString();
        return target.receivedUntilEscape();
    }

    // Declared before the typist, so that it is destroyed after it and the window is still there
    // while the typist closes.
    TypeTarget target;
    std::unique_ptr<XTestTypist> typist;
};

TEST_F(XTestTypistTest, TheTargetReceivesTextAsTyped)
{
    struct Case {
        const char* name;
        QString text;
        QByteArray received;
    };
    // The target reports Return as "\r", so that case expects other bytes than it types. The last
    // case comes back to ñ and é after other characters, when their keys may have been lent again.
    const Case cases[] = {
        {"letters, capitals and punctuation", QStringLiteral("Hello, World! Is it 5 o'clock? \"Yes\" (100%)."),
            "Hello, World! Is it 5 o'clock? \"Yes\" (100%)."},
        {"a new line is the Return key", QStringLiteral("one\ntwo"), "one\rtwo"},
        {"characters the keyboard map lacks", QStringLiteral("Café, señor, über die Straße — ÉÑ"),
            QStringLiteral("Café, señor, über die Straße — ÉÑ").toUtf8()},
        {"a lacking character again, after others", QStringLiteral("ñé—ñ é"), QStringLiteral("ñé—ñ é").toUtf8()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed(c.text), c.received) << c.name;
}

TEST_F(XTestTypistTest, EraseSendsOneBackspacePerCharacter)
{
    ASSERT_FALSE(typist->type(QStringLiteral("abcdé")));
    ASSERT_FALSE(typist->erase(2));
    // The target records bytes and edits nothing, so the erased characters are still there,
    // followed by one backspace for each.
    EXPECT_EQ(typed(QString()), QStringLiteral("abcdé\b\b").toUtf8());
}

TEST_F(XTestTypistTest, KeyboardMapIsRestoredAfterLentKeys)
{
    const std::vector<uint32_t> before = serverKeyboardMap();
    ASSERT_EQ(typed(QStringLiteral("ß—ü")), QStringLiteral("ß—ü").toUtf8());
    // Shows that the map really changed, without which the comparison after the restore would
    // prove nothing.
    EXPECT_NE(serverKeyboardMap(), before) << "the lacking characters were typed without lending a key";
    ASSERT_FALSE(typist->restoreKeyboardMap());
    EXPECT_EQ(serverKeyboardMap(), before);

    typist = connectTypist();
    ASSERT_EQ(typed(QStringLiteral("ñ")), QStringLiteral("ñ").toUtf8());
    // Destroying the typist has to give the keys back by itself, with no call to
    // restoreKeyboardMap.
    typist.reset();
    EXPECT_EQ(serverKeyboardMap(), before) << "closing the typist left a key lent";
}

TEST_F(XTestTypistTest, MoreLackingCharactersThanFreeKeysAllArrive)
{
    QString text;
    // Each character is different and there are 20 more than blank keycodes, so keys must be lent
    // a second time: 100 blank ones would make 120 characters. A key lent again too early would
    // show up as a wrong character.
    for (int i = 0; i < blankKeycodes() + 20; ++i)
        text += QChar(char16_t(0x4e00 + i));
    EXPECT_EQ(typed(text), text.toUtf8());
}

TEST_F(XTestTypistTest, UntypableCharacterTypesNothing)
{
    const Status failed = typist->type(QStringLiteral("bell\a"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->description, QStringLiteral("Dictation cannot type the character U+0007."));
    // Not even "bell" may arrive, so the text has to be checked as a whole before its first key is
    // sent.
    EXPECT_EQ(typed(QString()), QByteArray());
}

}
