/*
 * Picks the next token from a row of logits: the largest at temperature 0, otherwise a random draw
 * among the topK most likely. update appends the pick and its log probability to copies of the
 * caller's lists, and finalize closes a list with the end token. Randomness comes through
 * RandomSource, so a caller can supply its own; system() hands out one mutex-guarded generator for
 * the whole process.
 */
#include "GreedyTokenSampler.h"

#include "LogProbabilities.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <mutex>

namespace sottovox {

namespace {

// The mutex is needed because system() gives the same object to every caller, and drawing changes
// the engine's state.
class SystemRandom : public RandomSource {
public:
    float nextUnit() override
    {
        std::lock_guard lock(m_mutex);
        // 24 random bits: every value is exact in a float and below 1.
        return float(m_engine() >> 8) / float(1u << 24);
    }

private:
    std::mutex m_mutex;
    std::mt19937 m_engine{std::random_device{}()};
};

} // namespace

std::shared_ptr<RandomSource> RandomSource::system()
{
    static const std::shared_ptr<RandomSource> shared = std::make_shared<SystemRandom>();
    return shared;
}

GreedyTokenSampler::GreedyTokenSampler(float temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
                                       std::shared_ptr<RandomSource> random)
    : m_temperature(temperature), m_eotToken(eotToken), m_decodingOptions(std::move(decodingOptions)), m_random(std::move(random))
{
}

// Returns the token with its log probability over all logits at the temperature used. The logits
// must not be empty.
std::pair<std::int64_t, float> GreedyTokenSampler::pickToken(const mlrt::MultiArray& logits)
{
    const LogitsView view(logits);
    const bool greedy = m_temperature == 0.0f;
    // Temperature 0 cannot be a divisor, so the greedy pick scores the unscaled logits.
    const float temperature = greedy ? 1.0f : m_temperature;
    const LogProbabilities::Normaliser n = LogProbabilities::normalise(view, 0, view.count(), temperature);
    if (greedy)
        return {n.argmax, n.of(view[n.argmax])};

    // A topK of 0 or less acts as 1, and one above the vocabulary size as the whole vocabulary.
    const std::int64_t k = std::clamp<std::int64_t>(m_decodingOptions.topK, 1, view.count());
    std::vector<std::int64_t> order(size_t(view.count()));
    for (std::int64_t i = 0; i < view.count(); ++i)
        order[size_t(i)] = i;
    // Only the first k places need sorting. Equal logits go to the lower id, which makes the
    // order, and so the draw for a given random value, repeatable.
    std::partial_sort(order.begin(), order.begin() + k, order.end(),
                      [&](std::int64_t a, std::int64_t b) { return view[a] > view[b] || (view[a] == view[b] && a < b); });
    std::vector<float> probabilities(static_cast<size_t>(k));
    float sum = 0;
    for (std::int64_t j = 0; j < k; ++j) {
        probabilities[size_t(j)] = std::exp(n.of(view[order[size_t(j)]] / temperature));
        sum += probabilities[size_t(j)];
    }
    // Scaling the draw by the sum saves renormalising the k candidates. With probabilities 0.5 and
    // 0.3 the sum is 0.8; a draw of 0.75 gives 0.6, which passes 0.5 and picks the second.
    const float threshold = m_random->nextUnit() * sum;
    // Stays on the likeliest token if rounding leaves the threshold at or above the last running
    // sum.
    std::int64_t chosen = 0;
    float running = 0;
    for (std::int64_t j = 0; j < k; ++j) {
        running += probabilities[size_t(j)];
        if (threshold < running) {
            chosen = j;
            break;
        }
    }
    const std::int64_t token = order[size_t(chosen)];
    return {token, n.of(view[token] / temperature)};
}

SamplingResult GreedyTokenSampler::update(const std::vector<std::int64_t>& tokens, const mlrt::MultiArray& logits,
                                          const std::vector<float>& logProbs)
{
    const auto [token, logProb] = pickToken(logits);
    SamplingResult result{tokens, logProbs, token == m_eotToken};
    result.tokens.push_back(token);
    result.logProbs.push_back(logProb);
    return result;
}

// Adds the end token only when it is missing, so a second call changes nothing. Its 0.0 keeps both
// lists the same length and adds nothing to a sum of log probabilities.
SamplingResult GreedyTokenSampler::finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs)
{
    SamplingResult result{tokens, logProbs, true};
    if (tokens.empty() || tokens.back() != m_eotToken) {
        result.tokens.push_back(m_eotToken);
        result.logProbs.push_back(0.0f);
    }
    return result;
}

} // namespace sottovox
