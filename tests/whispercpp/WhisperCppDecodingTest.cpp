/*
 * Pins down how decode options turn into whisper.cpp's parameter struct. languageCode settles the
 * language first; its bytes then go to parameters together with the options and a thread count,
 * and the tests read back the fields of the struct that comes out.
 */
#include "engines/whispercpp/WhisperCppDecoding.h"

#include <gtest/gtest.h>

namespace {

TEST(WhisperCppDecoding, languageIsAutoUnlessOneIsNamed)
{
    EXPECT_EQ(WhisperCppDecoding::languageCode(std::nullopt), "auto");
    EXPECT_EQ(WhisperCppDecoding::languageCode(QStringLiteral("auto")), "auto");
    EXPECT_EQ(WhisperCppDecoding::languageCode(QStringLiteral("de")), "de");
}

// A beam size of 0 or below gives 5, while 3 is kept as it is. Strategy names match by exact case,
// so "Beam" falls to greedy sampling just as "greedy" does.
TEST(WhisperCppDecoding, strategyAndBeamSize)
{
    const struct {
        QString strategy;
        int beamSize;
        whisper_sampling_strategy expected;
        int expectedBeam; // checked for beam search only
    } cases[] = {
        {QStringLiteral("beam"), 0, WHISPER_SAMPLING_BEAM_SEARCH, 5},
        {QStringLiteral("beam"), -3, WHISPER_SAMPLING_BEAM_SEARCH, 5},
        {QStringLiteral("beam"), 3, WHISPER_SAMPLING_BEAM_SEARCH, 3},
        {QStringLiteral("greedy"), 3, WHISPER_SAMPLING_GREEDY, 0},
        {QStringLiteral("Beam"), 3, WHISPER_SAMPLING_GREEDY, 0},
    };
    for (const auto& c : cases) {
        // The struct holds the language as a plain const char*, which owns nothing, so the bytes
        // sit in a local that lives as long as params.
        const QByteArray language = "auto";
        const whisper_full_params params =
            WhisperCppDecoding::parameters(WhisperCppDecodeOptions{{}, 0.0f, c.strategy, c.beamSize}, language, 4);
        EXPECT_EQ(params.strategy, c.expected) << c.strategy.toStdString() << " " << c.beamSize;
        if (c.expected == WHISPER_SAMPLING_BEAM_SEARCH) {
            EXPECT_EQ(params.beam_search.beam_size, c.expectedBeam);
        }
    }
}

TEST(WhisperCppDecoding, fixedFieldsAndTheCallersChoices)
{
    const QByteArray language = "de";
    const whisper_full_params params =
        WhisperCppDecoding::parameters(WhisperCppDecodeOptions{QStringLiteral("de"), 0.4f, "greedy", 5}, language, 3);
    EXPECT_STREQ(params.language, "de");
    EXPECT_FLOAT_EQ(params.temperature, 0.4f);
    EXPECT_EQ(params.n_threads, 3);
    EXPECT_TRUE(params.token_timestamps);
    EXPECT_TRUE(params.split_on_word);
    EXPECT_FALSE(params.suppress_blank);
    EXPECT_FALSE(params.translate);
    EXPECT_EQ(params.audio_ctx, 1500);
    EXPECT_FLOAT_EQ(params.length_penalty, -1.0f);
    EXPECT_FLOAT_EQ(params.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(params.logprob_thold, -1.0f);
    EXPECT_STREQ(params.initial_prompt, "Hello! This is a transcription with proper punctuation and formatting.");
}

}
