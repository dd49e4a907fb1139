/*
 * Checks which token ids the decoding filters forbid, which token the sampler picks and with what
 * log-probability, and which fallback verdict the thresholds give. The filter tests build a single
 * row of logits, let a filter change it in place and read the infinite entries back as half-open
 * id ranges. The sampler test replaces random numbers with scripted draws, so each sampled token
 * follows from the running sum of the probabilities. The fallback test gives values that break
 * several rules at once, and the expected verdict shows which rule is asked first.
 */
#include "DecoderTestSupport.h"

#include "sottovox/DecodingFallback.h"
#include "sottovox/GreedyTokenSampler.h"
#include "sottovox/LanguageLogitsFilter.h"
#include "sottovox/SuppressBlankFilter.h"
#include "sottovox/SuppressTokensFilter.h"
#include "sottovox/TimestampRulesFilter.h"

#include <cmath>
#include <limits>

using namespace sottovox;

namespace {

// The shape is {1, 1, row size}, so the last axis is indexed by token id and the row can be copied
// in one piece.
mlrt::MultiArray logitsOf(const std::vector<float>& row)
{
    auto logits = mlrt::MultiArray::make({1, 1, int64_t(row.size())}, mlrt::ElementType::float32).value();
    std::copy(row.begin(), row.end(), static_cast<float*>(logits.data()));
    return logits;
}

// The forbidden ids as [begin, end) ranges.
std::vector<std::pair<int64_t, int64_t>> forbidden(const mlrt::MultiArray& logits)
{
    std::vector<std::pair<int64_t, int64_t>> ranges;
    const auto* x = static_cast<const float*>(logits.data());
    for (int64_t i = 0; i < logits.count(); ++i) {
        if (!std::isinf(x[i]))
            continue;
        // An id that directly follows the last range extends it, so 9, 10 and 11 come out as the
        // single range {9, 12}. Expected values must be written in this merged form.
        if (!ranges.empty() && ranges.back().second == i)
            ++ranges.back().second;
        else
            ranges.emplace_back(i, i + 1);
    }
    return ranges;
}

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

} // namespace

TEST(FiltersTest, TimestampRulesForbidWhatTheGrammarForbids)
{
    const SpecialTokens t;
    const int64_t V = ids::vocabulary, T = ids::time0, E = ids::end;
    const std::vector<int64_t> prompt{ids::start, ids::english, ids::transcribe, T};
    const auto with = [&](std::vector<int64_t> tail) {
        std::vector<int64_t> tokens = prompt;
        tokens.insert(tokens.end(), tail.begin(), tail.end());
        return tokens;
    };
    struct Case {
        const char* name;
        std::vector<int64_t> tokens;
        // Counted from T: a limit of 50 leaves T + 50 open and forbids everything from T + 51 on.
        std::optional<int64_t> maxInitial;
        std::vector<float> logits;
        Ranges expected;
    };
    const std::vector<float> textFavoured = favour(100);
    std::vector<float> stampsFavoured(size_t(V), 0.0f); // 1501 timestamps at 0 outweigh the best text token at 0
    // The tail decides what may follow. After text and then T + 50, ordinary text is forbidden and
    // so are earlier timestamps, but T + 50 itself stays open so that it can be repeated. After
    // two timestamps in a row only text or the end may come. After plain text, timestamps up to
    // and including the last one, T + 10, are forbidden, hence the end of that range at T + 11.
    const Case cases[] = {
        {"first sampled position", prompt, std::nullopt, textFavoured, {{ids::noTimestamps, ids::noTimestamps + 1}}},
        {"first position, initial limit", prompt, 50, textFavoured, {{ids::noTimestamps, ids::noTimestamps + 1}, {T + 51, V}}},
        // Ranges next to each other show as one: the no-timestamps id is the last before T.
        {"one timestamp sampled", with({T + 10}), std::nullopt, textFavoured, {{ids::noTimestamps, V}}},
        {"text then timestamp", with({T + 10, 7, T + 50}), std::nullopt, favour(E), {{0, E}, {ids::noTimestamps, T + 50}}},
        {"two timestamps", with({T + 10, 7, T + 50, T + 50}), std::nullopt, textFavoured, {{ids::noTimestamps, V}}},
        {"text after text", with({T + 10, 7, 8}), std::nullopt, textFavoured, {{ids::noTimestamps, T + 11}}},
        {"timestamp mass dominates", prompt, std::nullopt, stampsFavoured,
         {{0, T}}}, // the no-timestamps id lies inside [0, T)
        {"no task token in the first three", {ids::previous, 5, 6, ids::start, ids::english, ids::transcribe}, std::nullopt,
         textFavoured, {}},
        {"before sampling begins", {ids::start, ids::english, ids::transcribe}, std::nullopt, textFavoured, {}},
    };
    for (const Case& c : cases) {
        // Sampling begins at index 4, the length of the prompt. The last case has three tokens and
        // is left untouched. The case before it has six, but its task token stands at index 5,
        // outside the first three, so it is left untouched too.
        const TimestampRulesFilter filter(t, 4, c.maxInitial, true);
        const auto logits = logitsOf(c.logits);
        filter.maskLogits(logits, c.tokens);
        EXPECT_EQ(forbidden(logits), c.expected) << c.name;
    }
    std::vector<float> allStampsForbidden = favour(3);
    // With each timestamp at minus infinity their summed probability is zero, which must count as
    // not dominating.
    std::fill(allStampsForbidden.begin() + T, allStampsForbidden.end(), -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(TimestampRulesFilter::timestampMassDominates(logitsOf(allStampsForbidden), T));
}

TEST(FiltersTest, BlankSuppressLanguageFiltersAndTheirPositions)
{
    const SpecialTokens t;
    const SuppressBlankFilter blank(t, 3);
    // The filter acts at exactly the token count it was built with, 3; one fewer or one more
    // leaves the row as it was.
    for (size_t count : {2u, 3u, 4u}) {
        const auto logits = logitsOf(favour(5));
        blank.maskLogits(logits, std::vector<int64_t>(count, 1));
        EXPECT_EQ(forbidden(logits), count == 3 ? (Ranges{{220, 221}, {ids::end, ids::end + 1}}) : Ranges{}) << count;
    }
    const auto suppressed = logitsOf(favour(5));
    // The ids are given out of order to show that order does not matter.
    SuppressTokensFilter({9, 11, 10}).maskLogits(suppressed, {});
    EXPECT_EQ(forbidden(suppressed), (Ranges{{9, 12}}));

    // The last argument is the token count from which the filter acts: an empty sequence passes
    // unchanged, one token is enough. The neighbours 50259 and 50260 leave one gap between the
    // forbidden ranges and 50300 leaves another, which makes three ranges.
    const LanguageLogitsFilter languages({50259, 50260, 50300}, ids::vocabulary, 1);
    const auto early = logitsOf(favour(5));
    languages.maskLogits(early, {});
    EXPECT_TRUE(forbidden(early).empty());
    const auto later = logitsOf(favour(5));
    languages.maskLogits(later, {ids::start});
    EXPECT_EQ(forbidden(later), (Ranges{{0, 50259}, {50261, 50300}, {50301, ids::vocabulary}}));
}

TEST(SamplerTest, GreedyTopKAndFinalize)
{
    // Probabilities 0.5, 0.3, 0.2 for tokens 4, 7, 2 at temperature 1; everything else far below.
    std::vector<float> row(100, -1e9f);
    row[4] = std::log(0.5f);
    row[7] = std::log(0.3f);
    row[2] = std::log(0.2f);
    const auto logits = logitsOf(row);
    struct Case {
        float temperature;
        int64_t topK;
        float draw;
        int64_t token;
        float logProb;
    };
    // Taken from the most probable down, the running sums are 0.5, 0.8 and 1.0, so a draw of 0.1
    // gives token 4, 0.6 gives 7 and 0.95 gives 2. A smaller top-k cuts the tail: with two tokens
    // kept, even 0.99 ends at 7. The expected log-probability stays that of the full row, log 0.5
    // for top-k 1 and not 0.
    for (const Case& c : {Case{0.0f, 5, 0.0f, 4, std::log(0.5f)}, Case{1.0f, 3, 0.1f, 4, std::log(0.5f)},
                          Case{1.0f, 3, 0.6f, 7, std::log(0.3f)}, Case{1.0f, 3, 0.95f, 2, std::log(0.2f)},
                          Case{1.0f, 1, 0.99f, 4, std::log(0.5f)}, Case{1.0f, 2, 0.99f, 7, std::log(0.3f)}}) {
        // The end token is 99, which no case picks, so completed must stay false below.
        GreedyTokenSampler sampler(c.temperature, 99, DecodingOptions{.topK = c.topK},
                                   std::make_shared<ScriptedRandom>(std::deque<float>{c.draw}));
        const SamplingResult result = sampler.update({1}, logits, {0.0f});
        EXPECT_EQ(result.tokens, (std::vector<int64_t>{1, c.token})) << c.topK << " " << c.draw;
        EXPECT_NEAR(result.logProbs.back(), c.logProb, 1e-4) << c.topK << " " << c.draw;
        EXPECT_FALSE(result.completed);
    }
    // Here the end token is 4, the same id the row favours, so the first update completes.
    GreedyTokenSampler greedy(0.0f, 4, DecodingOptions{});
    EXPECT_TRUE(greedy.update({}, logits, {}).completed);
    EXPECT_NEAR(greedy.update({}, logitsOf(favour(3, 1000.0f)), {}).logProbs.back(), 0.0f, 1e-6);
    // finalize closes a sequence that lacks the end token by appending it with a log-probability
    // of 0. One that already ends in 4 comes back unchanged, without a second end token.
    EXPECT_EQ(greedy.finalize({}, {}).tokens, std::vector<int64_t>{4});
    EXPECT_EQ(greedy.finalize({1, 4}, {0.0f, -1.0f}).logProbs, (std::vector<float>{0.0f, -1.0f}));
    EXPECT_EQ(greedy.finalize({1}, {-1.0f}).logProbs, (std::vector<float>{-1.0f, 0.0f}));
}

TEST(SamplerTest, LogSoftmaxStaysFiniteForHugeLogits)
{
    // The two levels lie 6e38 apart, beyond the largest float of about 3.4e38, so their difference
    // overflows in float arithmetic.
    std::vector<float> row(51865, -3e38f);
    row[10] = 3e38f;
    // One float step near 3e38 is about 2e31, so taking off 1e32 still gives a distinct, smaller
    // value and token 10 is the only maximum.
    row[11] = 3e38f - 1e32f;
    GreedyTokenSampler sampler(0.0f, 0, DecodingOptions{});
    const auto [token, logProb] = sampler.pickToken(logitsOf(row));
    EXPECT_EQ(token, 10);
    EXPECT_TRUE(std::isfinite(logProb));
    EXPECT_LE(logProb, 0.0f);
}

TEST(FallbackTest, VerdictsComeInRuleOrder)
{
    struct Case {
        const char* name;
        DecodingOptions options;
        bool firstTooLow;
        float noSpeech, ratio, logProb;
        std::optional<DecodingFallback> verdict;
    };
    // With each threshold unset, even the extreme values of the first case must give no verdict.
    const DecodingOptions none{.compressionRatioThreshold = std::nullopt, .logProbThreshold = std::nullopt,
                               .firstTokenLogProbThreshold = std::nullopt, .noSpeechThreshold = std::nullopt};
    // The rules are asked in the order first token, silence, compression, log-probability. Silence
    // needs only the no-speech value, as its row has a log-probability of 0, and its verdict is
    // the one that carries false. A value equal to its threshold does not fire, and neither does
    // NaN, since ordered comparisons with NaN are false.
    const Case cases[] = {
        {"nothing set", none, false, 1.0f, 99.0f, -99.0f, std::nullopt},
        {"first token wins over silence", DecodingOptions{}, true, 0.9f, 1.0f, 0.0f, DecodingFallback{true, "firstTokenLogProbThreshold"}},
        {"silence wins over compression", DecodingOptions{}, false, 0.9f, 3.0f, 0.0f, DecodingFallback{false, "silence"}},
        {"ratio equal to its threshold", DecodingOptions{}, false, 0.0f, 2.4f, -1.0f, std::nullopt},
        {"compression before log-probability", DecodingOptions{}, false, 0.0f, 3.0f, -2.0f,
         DecodingFallback{true, "compressionRatioThreshold"}},
        {"log-probability", DecodingOptions{}, false, 0.0f, 1.0f, -2.0f, DecodingFallback{true, "logProbThreshold"}},
        {"not a number never fires", DecodingOptions{}, false, NAN, NAN, NAN, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodingFallback::make(c.options, c.firstTooLow, c.noSpeech, c.ratio, c.logProb), c.verdict) << c.name;
}
