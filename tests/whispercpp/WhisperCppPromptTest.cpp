// The vocabulary in whisper.cpp's prompt, on real whisper.cpp with a generated model: the token limit, whole
// terms, and the prompt's tokens at the decoder's input.
#include "TinyModelFixture.h"

#include "engines/whispercpp/WhisperCppAudioLoader.h"
#include "engines/whispercpp/WhisperCppDecoding.h"
#include "engines/whispercpp/WhisperCppLoadedModel.h"
#include "engines/whispercpp/WhisperCppPrompt.h"

#include <whisper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Gives each test the shared generated model. If the fixture reports a problem or the load yields
// nothing, the ASSERTs in SetUp end the test before context is read from a null model.
class PromptOnTinyModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TinyModelFixture::shared().problem(), "");
        model = WhisperCppLoadedModel::load(TinyModelFixture::shared().modelPath(), false);
        ASSERT_TRUE(model);
        context = model->context();
    }

    // The logits of the decoder's first step after the prompt, with `configure` applied to the runner's parameters.
    template <typename Configure>
    std::vector<float> firstLogits(Configure configure)
    {
        Result<std::vector<float>> samples =
            WhisperCppAudioLoader::loadAudioFile(TinyModelFixture::shared().shortSpeechPath());
        // EXPECT rather than ASSERT: a failing ASSERT_TRUE returns without a value, which does not
        // compile in a method that returns a vector.
        EXPECT_TRUE(samples.ok());
        const QByteArray language = "en";
        whisper_full_params params = WhisperCppDecoding::parameters(WhisperCppDecodeOptions{}, language, 2);
        std::vector<float> logits;
        // whisper.cpp takes a C function pointer here, so the lambda captures nothing and reaches
        // the vector through the user data pointer.
        params.logits_filter_callback = [](whisper_context* decoding, whisper_state*, const whisper_token_data*, int,
                                           float* values, void* out) {
            auto& kept = *static_cast<std::vector<float>*>(out);
            // The filter runs again for later tokens. Only the first call finds the vector empty,
            // so what is kept are the logits right after the prompt.
            if (kept.empty())
                kept.assign(values, values + whisper_n_vocab(decoding));
        };
        params.logits_filter_callback_user_data = &logits;
        // Declared here and not inside configure, because the parameters may point into these
        // bytes until decoding ends.
        QByteArray storage;
        configure(params, storage);
        // A new state for each call keeps the text decoded in one run from being used as context
        // in the next, although the whisper_context is shared.
        whisper_state* state = whisper_init_state(context);
        EXPECT_TRUE(state);
        EXPECT_EQ(whisper_full_with_state(context, state, params, samples.value().data(), int(samples.value().size())), 0);
        whisper_free_state(state);
        EXPECT_FALSE(logits.empty());
        return logits;
    }

    // context is taken out of this object, so hold on to it for as long as context is in use.
    std::shared_ptr<WhisperCppLoadedModel> model;
    whisper_context* context = nullptr;
};

// The cautious count may overshoot but must not fall below the real one, or a prompt it lets
// through could exceed the limit. Accented names, digits, dots and hyphens are in the texts to
// strain the estimate.
TEST_F(PromptOnTinyModel, TheCautiousCountIsNeverBelowWhisperCppsTokens)
{
    const char* const texts[] = {
        WhisperCppDecoding::initialPrompt,
        "Anna Lindqvist, Scrivora, Kubernetes, PostgreSQL, Berit Olsen-Hagen",
        "Dr. Oyelaran, Xochitl Quispe, Nguyễn Thị Minh, Zürich, 2026",
        "ffmpeg, yt-dlp, whisper.cpp, GGML, OAuth 2.0",
    };
    for (const char* text : texts)
        EXPECT_GE(Vocabulary::cautiousTokenCount(text), WhisperCppPrompt::tokenCount(context, text)) << text;
}

TEST_F(PromptOnTinyModel, ALongListIsCutAtAWholeTermWithinTheLimit)
{
    EXPECT_EQ(WhisperCppPrompt::tokenLimit(context), WhisperCppPrompt::catalogueTokenLimit);
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("Lindqvist %1").arg(i);
    // Terms are kept from the front of the list: used is how many went into the prompt, total how
    // many were offered.
    const Vocabulary::Cut cut = WhisperCppPrompt::cut(context, lines.join('\n'));
    EXPECT_EQ(cut.total, 120);
    ASSERT_GT(cut.used, 10);
    // Being below 120 proves that something was cut, and it also keeps lines[cut.used] further
    // down in range.
    ASSERT_LT(cut.used, 120);
    EXPECT_EQ(cut.prompt, QString::fromUtf8(WhisperCppDecoding::initialPrompt) + ' ' + lines.first(cut.used).join(", "));
    EXPECT_LE(WhisperCppPrompt::tokenCount(context, cut.prompt), WhisperCppPrompt::catalogueTokenLimit);
    const QString oneMore = cut.prompt + ", " + lines[cut.used];
    // Either count may be the one that stopped the cut, so the larger of the two has to pass the
    // limit once the next term is added.
    EXPECT_GT(std::max(Vocabulary::cautiousTokenCount(oneMore), WhisperCppPrompt::tokenCount(context, oneMore)),
              WhisperCppPrompt::catalogueTokenLimit);
}

// The decoder's first logits are those of a run handed the expected prompt's tokens directly, and differ from
// a run prompted with the runner's sentence alone.
TEST_F(PromptOnTinyModel, ThePromptsTokensReachTheDecoder)
{
    const QString vocabulary = QStringLiteral("Anna Lindqvist\n\n  Scrivora  \n");
    const std::vector<float> withVocabulary = firstLogits([&](whisper_full_params& params, QByteArray& storage) {
        ASSERT_TRUE(WhisperCppPrompt::apply(params, context, vocabulary, storage));
    });

    // The blank line is gone and the spaces around Scrivora are trimmed, which leaves two terms
    // joined by a comma after the runner's sentence.
    const QByteArray expected = QByteArray(WhisperCppDecoding::initialPrompt) + " Anna Lindqvist, Scrivora";
    std::vector<whisper_token> tokens(512);
    // whisper_tokenize returns the number of tokens written, or a negative number when the buffer
    // is too small, so the 512 entries must be enough for the whole prompt.
    tokens.resize(size_t(whisper_tokenize(context, expected.constData(), tokens.data(), int(tokens.size()))));
    ASSERT_GT(tokens.size(), 15u);
    const std::vector<float> direct = firstLogits([&](whisper_full_params& params, QByteArray&) {
        params.prompt_tokens = tokens.data();
        params.prompt_n_tokens = int(tokens.size());
        params.carry_initial_prompt = true;
    });
    const std::vector<float> sentenceOnly = firstLogits([](whisper_full_params&, QByteArray&) {});

    // Vectors compare float by float with no tolerance. That works because firstLogits gives both
    // runs the same audio, language and thread count.
    EXPECT_EQ(withVocabulary, direct);
    EXPECT_NE(withVocabulary, sentenceOnly);
}

// A vocabulary of spaces and line breaks holds no term, so apply returns false and the prompt set
// by parameters stays in place.
TEST_F(PromptOnTinyModel, NoTermsLeaveTheRunnersPromptAlone)
{
    const QByteArray language = "en";
    whisper_full_params params = WhisperCppDecoding::parameters(WhisperCppDecodeOptions{}, language, 2);
    QByteArray storage;
    EXPECT_FALSE(WhisperCppPrompt::apply(params, context, QStringLiteral(" \n\n"), storage));
    EXPECT_STREQ(params.initial_prompt, WhisperCppDecoding::initialPrompt);
    EXPECT_FALSE(params.carry_initial_prompt);
}

}
