/*
 * Shared support for the decoder tests: the token ids, logits that favour one token, a TextDecoder
 * wired to a scripted model, and a random source with fixed draws. Building a ScriptedDecoder sets
 * up the model, the tokenizer and, on request, the prefill; a test then runs the decoder and reads
 * the steps from the shared log.
 */
#pragma once

#include "GeneratedTokenizer.h"
#include "ScriptedDecoder.h"

#include "sottovox/RandomSource.h"
#include "sottovox/TextDecoder.h"

#include <deque>

// Token ids of the generated multilingual tokenizer.
namespace ids {
constexpr int64_t end = 50257, start = 50258, english = 50259, transcribe = 50359, translate = 50358, previous = 50361,
                  noSpeech = 50362, noTimestamps = 50363, time0 = 50364, vocabulary = 51865;
// Timestamps step by 0.02 s, and adding 0.5 rounds to the nearest: 1.0 s gives 50414. 30 s gives
// 51864, the last id of the vocabulary.
inline int64_t time(double seconds) { return time0 + int64_t(seconds * 50.0 + 0.5); }
} // namespace ids

// Logits that make `token` near certain, every other token -10.
inline std::vector<float> favour(int64_t token, float logit = 10.0f)
{
    std::vector<float> row(size_t(ids::vocabulary), -10.0f);
    // The token isn't checked and must be at least 0 and below the vocabulary size.
    row[size_t(token)] = logit;
    return row;
}

// A decoder over the scripted model and the generated tokenizer.
struct ScriptedDecoder {
    std::shared_ptr<sottovox::TextDecoder> decoder = std::make_shared<sottovox::TextDecoder>();
    // Shared with the scripted model, so it fills while the decoder runs.
    std::shared_ptr<std::vector<ScriptedDecoderFamily::Seen>> seen;

    explicit ScriptedDecoder(ScriptedDecoderFamily::Script script, bool withPrefill = false,
                             ScriptedDecoderFamily::Dimensions d = {}, ScriptedDecoderFamily::Frame frame = [](int64_t p) { return p; })
    {
        auto [model, log] = ScriptedDecoderFamily::make(d, std::move(script), std::move(frame));
        decoder->model = model;
        seen = log;
        decoder->tokenizer = GeneratedTokenizer::wrapper();
        decoder->isModelMultilingual = true;
        if (withPrefill) {
            decoder->prefillData = std::make_shared<sottovox::TextDecoderContextPrefill>();
            // The prefill needs the model's embedding size, as its entries go into the same cache.
            decoder->prefillData->model = ScriptedPrefillFamily::make(d.embed);
        }
    }
};

// Draws in [0, 1) given in advance.
class ScriptedRandom : public sottovox::RandomSource {
public:
    explicit ScriptedRandom(std::deque<float> draws) : m_draws(std::move(draws)) {}
    float nextUnit() override
    {
        // The caller must supply enough draws: reading the front of an empty deque is undefined.
        const float next = m_draws.front();
        m_draws.pop_front();
        return next;
    }

private:
    std::deque<float> m_draws;
};

inline mlrt::MultiArray encoderOutput(int64_t frames = 20)
{
    return mlrt::MultiArray::make({1, 8, 1, frames}, mlrt::ElementType::float16).value();
}
