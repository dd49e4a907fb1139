/*
 * Checks the cleaning of whisper.cpp's bracketed markers out of text and the test that tells a
 * marker token from speech.
 */
#include "engines/whispercpp/WhisperCppSpecialTokens.h"

#include <gtest/gtest.h>

namespace {

TEST(WhisperCppSpecialTokens, cleansMarkersSpacesAndEnds)
{
    // Absent text stays absent and is not turned into an empty string. Removing a marker leaves
    // the spaces around it alone, so "Hello [_TT_150]world." keeps its single space.
    const struct {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral(" [_BEG_] Hello [_TT_150]world.[_EOT_]"), QStringLiteral("Hello world.")},
        {QStringLiteral("[_SOT_][_PREV_][_TT_0][_LANG_en_]"), QStringLiteral("")},
        {QStringLiteral(""), QStringLiteral("")},
        {std::nullopt, std::nullopt},
        // One pass halves pairs of spaces: three become two.
        {QStringLiteral("a   b"), QStringLiteral("a  b")},
        // Tabs and spaces are trimmed, line breaks stay.
        {QStringLiteral("\t line\n "), QStringLiteral("line\n")},
        // Square brackets that are not markers stay.
        {QStringLiteral(" [laughs] [_x"), QStringLiteral("[laughs] [_x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhisperCppSpecialTokens::cleanSpecialTokensFromText(c.in), c.out) << c.in.value_or("<none>").toStdString();
}

TEST(WhisperCppSpecialTokens, tellsMarkerTokensFromSpeech)
{
    for (const char* marker : {"[_TT_42]", "[_BEG_]", "[_NOT_]", "[_LANG_de_]"})
        EXPECT_TRUE(WhisperCppSpecialTokens::isMarkerToken(QString::fromLatin1(marker))) << marker;
    // A bracket at the start is not enough to make a marker, nor is "[_" by itself, so bracketed
    // speech such as "[laughs]" is kept.
    for (const char* speech : {" world", "[", "[_", "[laughs]", " [_TT_"})
        EXPECT_FALSE(WhisperCppSpecialTokens::isMarkerToken(QString::fromLatin1(speech))) << speech;
}

}
