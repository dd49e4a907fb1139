/*
 * Checks WhisperCppUtf8 on byte strings that may stop in the middle of a character: whether they
 * are valid, how many final bytes more input could complete, and that decode() gives a value for
 * exactly the valid ones.
 */
#include "engines/whispercpp/WhisperCppUtf8.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
    const char* name;
    QByteArray bytes;
    bool valid;
    // For e4 bd this is 2, as one more byte can finish the character; it is 0 for whole text and
    // for bytes beyond repair.
    qsizetype incompleteTail;
};

class WhisperCppUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(WhisperCppUtf8Test, judgesBytes)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(WhisperCppUtf8::isValid(c.bytes), c.valid);
    EXPECT_EQ(WhisperCppUtf8::incompleteTailLength(c.bytes), c.incompleteTail);
    EXPECT_EQ(WhisperCppUtf8::decode(c.bytes).has_value(), c.valid);
}

// In the last case e0 80 is a byte short, but e0 needs a0-bf next, so no third byte can save it
// and the tail is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperCppUtf8Test,
    ::testing::Values(
        Utf8Case{"empty", "", true, 0},
        Utf8Case{"ascii", " world", true, 0},
        Utf8Case{"cjkWhole", "\xe4\xbd\xa0", true, 0},
        Utf8Case{"cjkFirstByte", " \xe4", false, 1},
        Utf8Case{"cjkTwoOfThree", "\xe4\xbd", false, 2},
        Utf8Case{"emojiThreeOfFour", "\xf0\x9f\x98", false, 3},
        Utf8Case{"accentFirstByte", "caf\xc3", false, 1},
        Utf8Case{"loneContinuation", "\xa0", false, 0},
        Utf8Case{"overlongLead", "\xc0\xaf", false, 0},
        Utf8Case{"surrogate", "\xed\xa0\x80", false, 0},
        Utf8Case{"beyondUnicode", "\xf4\x90\x80\x80", false, 0},
        Utf8Case{"leadThenAscii", "\xe4 a", false, 0},
        Utf8Case{"badSecondByteAtEnd", "\xe0\x80", false, 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(WhisperCppUtf8, decodesCompleteCharacters)
{
    EXPECT_EQ(WhisperCppUtf8::decode("\xe4\xbd\xa0\xe5\xa5\xbd"), QStringLiteral("你好"));
    EXPECT_EQ(WhisperCppUtf8::decode("\xf0\x9f\x98\x80"), QStringLiteral("😀"));
}

}
