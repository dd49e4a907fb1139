/*
 * Drives whole decoding windows through TextDecoder with a scripted model, so the tokens, masks
 * and caches of a run can be worked out by hand. A script returns the logits for the token and
 * position being fed. The usual path is to make inputs from the start token, let the options
 * extend the prompt, then decode the window with a greedy sampler. The model's log of what it was
 * fed at each step is shared with the test and shows the masks as they stood during the run.
 */
#include "DecoderTestSupport.h"

#include "sottovox/GreedyTokenSampler.h"
#include "sottovox/TextDecoder.h"

#include <cmath>

using namespace sottovox;

namespace {

struct Decoded {
    DecodingResult result;
    std::vector<ScriptedDecoderFamily::Seen> seen;
};

// Runs the order every window needs: inputs first, then the prompt, then the decoding. It returns
// a value, so it can't use ASSERT; a failed window is reported and gives an empty result, which
// the caller's own checks then meet.
Decoded decode(ScriptedDecoder& scripted, const DecodingOptions& options, float temperature = 0.0f,
               const TokenCallback& callback = {})
{
    auto inputs = scripted.decoder->makeDecoderInputs({ids::start}).value();
    // The prompt filler returns an error or nothing, so false means success.
    EXPECT_FALSE(scripted.decoder->fillPromptInputs(inputs, options));
    // ScriptedRandom doesn't check for running out of draws. 300 is enough for one draw a step in
    // the longest window here, which ends at 224 tokens.
    GreedyTokenSampler sampler(temperature, ids::end, options, std::make_shared<ScriptedRandom>(std::deque<float>(300, 0.0f)));
    auto result = scripted.decoder->decodeWindow(encoderOutput(), inputs, sampler, options, callback);
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return {result ? result.value() : DecodingResult{}, *scripted.seen};
}

// Flat logits at the language slot (every choice unlikely), then text 7, 8, a closing timestamp and the end.
std::vector<float> speech(int64_t token, int64_t)
{
    // Equal logits give each of the 51865 tokens a log probability of about -10.9, far below the
    // default first token threshold of -1.5. A test of the first token made at this forced slot
    // would therefore end the window.
    switch (token) {
    case ids::start:
        return std::vector<float>(size_t(ids::vocabulary), 0.0f);
    case ids::time0:
        return favour(7);
    case 7:
        return favour(8);
    case 8:
        return favour(ids::time(1.0));
    default:
        // The language and task tokens land here too, so the model proposes the end right after
        // them. Only the forced prompt carries the window on to the timestamp.
        return favour(ids::end);
    }
}

} // namespace

TEST(DecodeWindowTest, FirstTokenTestRunsAtTheFirstReallySampledPosition)
{
    ScriptedDecoder scripted(speech);
    const Decoded d = decode(scripted, DecodingOptions{.language = "en"});
    EXPECT_EQ(d.result.tokens, (std::vector<int64_t>{ids::start, ids::english, ids::transcribe, ids::time0, 7, 8, ids::time(1.0), ids::end}));
    EXPECT_FALSE(d.result.fallback);
    // Eight tokens take seven steps, because the end token is produced but never fed back.
    ASSERT_EQ(d.seen.size(), 7u);
    EXPECT_EQ(d.seen[1].token, ids::english); // the prompt is forced whatever the model said
    EXPECT_EQ(d.result.text, "<|startoftranscript|><|en|><|transcribe|><|0.00|>\x07\x08<|1.00|><|endoftext|>");
    EXPECT_EQ(d.result.language, "en");
    EXPECT_EQ(d.result.tokenLogProbs.size(), d.result.tokens.size());

    // A first real token below the threshold ends the window at once and asks for a fallback.
    ScriptedDecoder unsure([](int64_t token, int64_t p) { return token == ids::time0 ? favour(7, -5.0f) : speech(token, p); });
    // With 7 at -5 and the rest at -10, the log probability of 7 is about -5.9, under the -1.5
    // default.
    const Decoded low = decode(unsure, DecodingOptions{.language = "en"});
    EXPECT_EQ(low.result.tokens, (std::vector<int64_t>{ids::start, ids::english, ids::transcribe, ids::time0, ids::end}));
    ASSERT_TRUE(low.result.fallback);
    EXPECT_EQ(low.result.fallback->fallbackReason, "firstTokenLogProbThreshold");
}

TEST(DecodeWindowTest, NoSpeechProbabilityComesFromThePredictionAfterStartOfTranscript)
{
    // 20 against -10 leaves almost all the probability on the no-speech token, well over the
    // default threshold of 0.6.
    ScriptedDecoder silent([](int64_t token, int64_t p) { return token == ids::start ? favour(ids::noSpeech, 20.0f) : speech(token, p); });
    const Decoded d = decode(silent, DecodingOptions{.language = "en"});
    EXPECT_GT(d.result.noSpeechProb, 0.99f);
    ASSERT_TRUE(d.result.fallback);
    EXPECT_EQ(d.result.fallback->fallbackReason, "silence");
    // Silence is reported as a reason but doesn't ask for another attempt, unlike the first token
    // case above.
    EXPECT_FALSE(d.result.fallback->needsFallback);

    // A prefilled window starts at position 3, so the start token is never fed and there is no
    // prediction to read the probability from.
    ScriptedDecoder prefilled(speech, true);
    EXPECT_LT(decode(prefilled, DecodingOptions{}).result.noSpeechProb, 0.01f);
}

TEST(DecodeWindowTest, MaxInitialTimestampBoundsTheFirstSampledTimestamp)
{
    const auto lateStart = [](int64_t token, int64_t p) { return token == ids::time0 ? favour(ids::time(2.0)) : speech(token, p); };
    ScriptedDecoder free(lateStart);
    // Index 4 is the first sampled token, after the four prompt tokens at 0 to 3.
    EXPECT_EQ(decode(free, DecodingOptions{.language = "en"}).result.tokens[4], ids::time(2.0));
    ScriptedDecoder bounded(lateStart);
    const Decoded d = decode(bounded, DecodingOptions{.language = "en", .maxInitialTimestamp = 1.0f});
    // The limit of 1.0 s is id 50414, while the script wants 50464. With its favourite ruled out
    // the other logits are level, so the test only sets an upper bound; text ids lie below the
    // timestamps and meet it too.
    EXPECT_LE(d.result.tokens[4], ids::time(1.0));
}

TEST(DecodeWindowTest, PrefilledWindowStartsAfterThePrefillAndCopiesEachStep)
{
    ScriptedDecoder scripted(speech, true);
    auto inputs = scripted.decoder->makeDecoderInputs({ids::start}).value();
    ASSERT_FALSE(scripted.decoder->fillPromptInputs(inputs, DecodingOptions{}));
    // A topK of 1 leaves a single candidate, so the tokens stay predictable at a temperature above
    // zero without scripted draws.
    GreedyTokenSampler sampler(0.6000001f, ids::end, DecodingOptions{.topK = 1});
    auto result = scripted.decoder->decodeWindow(encoderOutput(), inputs, sampler, DecodingOptions{.topK = 1});
    ASSERT_TRUE(result);
    const auto& seen = *scripted.seen;
    // The prefill covers positions 0 to 2, so the first token fed is the last of the four prompt
    // tokens.
    ASSERT_EQ(seen.front().position, 3);
    EXPECT_EQ(seen.front().token, ids::time0);
    EXPECT_EQ(seen.front().updateMask[3], 1);
    // The second step is at position 4: its own slot is already open and the next one is still
    // hidden.
    EXPECT_EQ(seen[1].paddingMask[4], 0);
    EXPECT_EQ(seen[1].paddingMask[5], DecodingInputs::hidden);
    EXPECT_FLOAT_EQ(result.value().temperature, 0.6f);
    // Step at position p stored keys p + 1 at p, and its alignment row (one-hot at frame p) as row p + 1.
    EXPECT_EQ(inputs.keyCache.valueAt({0, 1, 0, 4}), 5);
    // The model writes different numbers for keys and values, 5 and 8 at this position, so mixing
    // up the two caches would show.
    EXPECT_EQ(inputs.valueCache.valueAt({0, 1, 0, 4}), 8);
    EXPECT_EQ(inputs.alignmentWeights.valueAt({5, 4}), 1);
    ASSERT_TRUE(result.value().cache && result.value().cache->alignmentWeights);
}

TEST(DecodeWindowTest, LengthLimitsAndEarlyStop)
{
    // Never proposes the end: after 7 it cycles through 10, 8, 11, 9 and back to 7, so only a
    // limit or the callback can stop the window.
    const auto chatter = [](int64_t token, int64_t) { return favour(token == ids::time0 ? 7 : 7 + (token + 1) % 5); };
    ScriptedDecoder bounded(chatter);
    // The twelve tokens include the four of the prompt, so a sampleLength of 10 isn't ten sampled
    // tokens.
    EXPECT_EQ(decode(bounded, DecodingOptions{.language = "en", .sampleLength = 10}).result.tokens.size(), 12u);

    // Room for 300 positions and a request for 500 leave the fixed limit of 224 tokens as the one
    // that decides.
    ScriptedDecoder longer(chatter, false, {4, 300, 20, ids::vocabulary});
    EXPECT_EQ(decode(longer, DecodingOptions{.language = "en", .sampleLength = 500}).result.tokens.size(), 224u);

    ScriptedDecoder stopped(chatter);
    int calls = 0;
    const Decoded d = decode(stopped, DecodingOptions{.language = "en"}, 0.0f, [&](const TranscriptionProgress& progress) {
        ++calls;
        EXPECT_FALSE(progress.tokens.empty());
        // False asks to stop. Calls 1 to 3 return false, call 4 sees five tokens and returns true,
        // call 5 sees six and returns false; the end token then makes seven.
        return std::optional<bool>(!(calls <= 3 || progress.tokens.size() >= 6));
    });
    EXPECT_EQ(d.result.tokens.size(), 7u); // ignored at the three forced prompt steps, obeyed once six tokens stand
    EXPECT_EQ(calls, 5);
}

// Detection needs the prediction that follows the start token, while a prefilled window already
// stands at position 3. The masks must move to position 0 for that one step and come back
// afterwards, or the window would start from the wrong place.
TEST(DecodeWindowTest, LanguageDetectionSeesOnlyPositionZeroAndRestoresTheMasks)
{
    ScriptedDecoder scripted([](int64_t token, int64_t p) { return token == ids::start ? favour(50261) : speech(token, p); }, true);
    auto inputs = scripted.decoder->makeDecoderInputs({ids::start}).value();
    ASSERT_FALSE(scripted.decoder->fillPromptInputs(inputs, DecodingOptions{}));
    GreedyTokenSampler sampler(0.0f, ids::end, DecodingOptions{});
    auto detected = scripted.decoder->identifyLanguage(encoderOutput(), inputs, sampler);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected.value().language, "de");
    EXPECT_EQ(detected.value().languageProbs.count("de"), 1u);
    const auto& seen = scripted.seen->front();
    EXPECT_EQ(seen.position, 0);
    EXPECT_EQ(seen.updateMask[0], 1);
    // During detection the prefill's write slot is closed and positions after 0 are hidden, so the
    // prefilled language can't influence the answer.
    EXPECT_EQ(seen.updateMask[3], 0);
    EXPECT_EQ(seen.paddingMask[0], 0);
    EXPECT_EQ(seen.paddingMask[1], DecodingInputs::hidden);
    // Back at the state the prefill left: position 3, its write slot set and the earlier positions
    // visible.
    EXPECT_EQ(inputs.position(), 3);
    EXPECT_EQ(inputs.kvCacheUpdateMask.value(3), 1);
    EXPECT_EQ(inputs.decoderKeyPaddingMask.value(2), 0);
}
