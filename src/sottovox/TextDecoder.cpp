/*
 * Decodes one audio window token by token. decodeWindow first feeds the prompt positions that the
 * prefill left open, then feeds back its own samples; each step goes through predictStep, the
 * logits filters, the sampler and the cache update in that order. DecodingInputs carries the
 * growing cache between steps, so it must belong to one window and is changed by the run. After
 * the loop the sampler finalizes the sequence, which is cut to the transcript and measured for the
 * fallback verdict.
 */
#include "TextDecoder.h"

#include "Extensions.h"
#include "LogProbabilities.h"
#include "Logging.h"
#include "Models.h"
#include "SuppressBlankFilter.h"
#include "SuppressTokensFilter.h"
#include "TextUtilities.h"
#include "TimestampRulesFilter.h"
#include "GreedyTokenSampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace sottovox {

namespace {

// Limits both the step index and the token count, and the prompt counts towards both.
constexpr std::int64_t maxTokensPerWindow = 223;

// Wall-clock seconds since the epoch, for points in time. Durations use since, whose steady clock
// is not affected by clock adjustments.
double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The decoder's own timing record of a window.
TranscriptionTimings windowTimings()
{
    TranscriptionTimings t;
    // The largest double marks a time that has not been recorded, so it can never win a minimum
    // against a real time. decodeWindow overwrites firstTokenTime when the first token is sampled.
    t.pipelineStart = std::numeric_limits<double>::max();
    t.firstTokenTime = std::numeric_limits<double>::max();
    return t;
}

// An empty list gives 0 instead of the NaN that 0/0 would produce.
float mean(const std::vector<float>& values)
{
    return values.empty() ? 0.0f : std::accumulate(values.begin(), values.end(), 0.0f) / float(values.size());
}

// Timestamps are dropped along with the other special tokens, since their ids also lie above the
// limit. With the default ids, 220 stays while 50257 and 50364 go.
std::vector<std::int64_t> textTokensOf(const std::vector<std::int64_t>& tokens, std::int64_t specialTokenBegin)
{
    std::vector<std::int64_t> text;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(text), [&](std::int64_t t) { return t < specialTokenBegin; });
    return text;
}

} // namespace

// The filters run in list order on the same logits, so the configured ones come first and the
// timestamp rules see what the earlier filters have masked. The blank filter counts from the
// prefilled index, the timestamp filter from the prompt length.
std::vector<std::shared_ptr<LogitsFiltering>> TextDecoder::buildLogitsFilters(const DecodingOptions& options,
                                                                              std::int64_t prefilledIndex,
                                                                              std::int64_t initialPromptCount) const
{
    const SpecialTokens& special = tokenizer->specialTokens();
    std::vector<std::shared_ptr<LogitsFiltering>> filters = logitsFilters;
    if (options.suppressBlank)
        filters.push_back(std::make_shared<SuppressBlankFilter>(special, prefilledIndex));
    // Special tokens in the list are ignored here: with the default ids, a list of 220 and 50257
    // suppresses just 220.
    if (!options.supressTokens.empty())
        filters.push_back(std::make_shared<SuppressTokensFilter>(textTokensOf(options.supressTokens, special.specialTokenBegin)));
    if (!options.withoutTimestamps) {
        std::optional<std::int64_t> maxInitial;
        // Seconds become timestamp steps of 0.02, so 1.0 gives 50. Infinity and NaN are left out
        // because converting them to an integer is undefined.
        if (options.maxInitialTimestamp && std::isfinite(*options.maxInitialTimestamp))
            maxInitial = std::int64_t(*options.maxInitialTimestamp / 0.02f);
        filters.push_back(std::make_shared<TimestampRulesFilter>(special, initialPromptCount, maxInitial, isModelMultilingual));
    }
    return filters;
}

// Runs one prediction and checks its outputs before anything reads them. It does not change the
// inputs; decodeWindow writes the cache afterwards.
Result<TextDecoder::Step, WhisperError> TextDecoder::predictStep(const DecodingInputs& inputs, const mlrt::MultiArray& encoderOutput,
                                                                  std::stop_token stop) const
{
    if (!model)
        return WhisperError(WhisperError::Kind::decodingLogitsFailed, "Unable to decode logits");
    const TextDecoderInput provider(inputs.inputIds, inputs.cacheLength, inputs.keyCache, inputs.valueCache,
                                    inputs.kvCacheUpdateMask, encoderOutput, inputs.decoderKeyPaddingMask);
    auto outputs = predictUnlessStopped(*model, provider, stop);
    if (!outputs)
        return outputs.error();
    const auto logits = outputs.value().multiArray("logits");
    const auto keys = outputs.value().multiArray("key_cache_updates");
    const auto values = outputs.value().multiArray("value_cache_updates");
    if (!logits || logits->type() != mlrt::ElementType::float32)
        return WhisperError(WhisperError::Kind::decodingLogitsFailed, "Unable to decode logits");
    // The null tests must come first, because the shapes are read through the same optionals.
    if (!keys || !values || keys->shape().size() != 4 || values->shape().size() != 4)
        return WhisperError(WhisperError::Kind::decodingLogitsFailed, "Invalid model output");
    // Alignment weights are optional: a model without them still decodes, and the field stays
    // empty.
    return Step{*logits, *keys, *values, outputs.value().multiArray("alignment_heads_weights")};
}

// The initial prompt must not be empty, since its last token is read at once. An error or a stop
// during a prediction returns without a partial result, although the inputs have already been
// advanced by the earlier steps.
Result<DecodingResult, WhisperError> TextDecoder::decodeWindow(const mlrt::MultiArray& encoderOutput, DecodingInputs& inputs,
                                                               TokenSampling& sampler, const DecodingOptions& options,
                                                               const TokenCallback& callback, std::stop_token stop) const
{
    if (!tokenizer)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    const SpecialTokens& special = tokenizer->specialTokens();
    const std::int64_t prefilledIndex = inputs.position();
    std::vector<std::int64_t> tokens = inputs.initialPrompt;
    const std::int64_t promptLength = std::int64_t(tokens.size());
    // Kept parallel to tokens, with 0 for prompt tokens. Those zeros count in the average shown to
    // the callback: three prompt tokens and one sample at -0.4 give -0.1.
    std::vector<float> logProbs(tokens.size(), 0.0f);
    std::int64_t nextToken = tokens.back();
    const auto filters = buildLogitsFilters(options, prefilledIndex, promptLength);
    // The loop index starts at the prefilled position, so prefilled steps use up part of this
    // bound. The sequence length keeps cache writes inside the arrays.
    const std::int64_t loopBound = std::min({options.sampleLength, maxTokensPerWindow, inputs.maxSequenceLength()});
    // The first token the model really chooses: after the prompt, whatever the prefill covered.
    const std::int64_t firstSampled = std::max(prefilledIndex, promptLength - 1);
    const auto startOfTranscript = std::find(tokens.begin(), tokens.end(), special.startOfTranscriptToken);
    // The silence probability is read at the start-of-transcript step, or at the first step that
    // runs if the prefill already passed it. With that token at index 0, a prefill of 0 gives step
    // 0 and a prefill of 3 gives step 3.
    const std::int64_t noSpeechStep = std::max(prefilledIndex, std::int64_t(startOfTranscript - tokens.begin()));
    Logging::debug("Running main loop for a maximum of " + std::to_string(loopBound) + " iterations, starting at index " +
                   std::to_string(prefilledIndex));

    TranscriptionTimings timings = windowTimings();
    bool firstTokenTooLow = false;
    bool alignmentSeen = false;
    bool stopRequested = false;
    float noSpeechProb = 0.0f;
    for (std::int64_t p = prefilledIndex; p < loopBound && !stopRequested; ++p) {
        const auto stepStart = std::chrono::steady_clock::now();
        if (p < promptLength) {
            // Within the prompt the given token normally replaces the previous prediction. The
            // exception is a timestamp in the last prompt place: if the model also predicted a
            // timestamp, its choice is kept. A prompt ending in 50364 after a prediction of 50414
            // thus continues with 50414.
            const bool keepTimestamp = p == promptLength - 1 && tokens[size_t(p)] >= special.timeTokenBegin &&
                                       nextToken >= special.timeTokenBegin;
            if (keepTimestamp)
                tokens[size_t(p)] = nextToken;
            else
                nextToken = tokens[size_t(p)];
        }
        inputs.inputIds.setValue(0, double(nextToken));
        // The cache length equals the position being decoded, so the model sees the entries before
        // p.
        inputs.cacheLength.setValue(0, double(p));
        auto step = predictStep(inputs, encoderOutput, stop);
        if (!step)
            return step.error();
        timings.decodingPredictions += since(stepStart);
        const auto predicted = std::chrono::steady_clock::now();
        // This has to happen before the filters, which mask the logits in place and would distort
        // the probability. The size test keeps the index inside a smaller vocabulary.
        if (p == noSpeechStep && special.noSpeechToken < step.value().logits.shape().back()) {
            const LogitsView raw(step.value().logits);
            noSpeechProb = std::exp(LogProbabilities::normalise(raw, 0, raw.count()).of(raw[special.noSpeechToken]));
        }
        for (const auto& filter : filters)
            filter->maskLogits(step.value().logits, tokens);
        const auto filtered = std::chrono::steady_clock::now();
        timings.decodingFiltering += std::chrono::duration<double>(filtered - predicted).count();
        const SamplingResult sampling = sampler.update(tokens, step.value().logits, logProbs);
        const std::int64_t sampled = sampling.tokens.back();
        const float sampledLogProb = sampling.logProbs.back();
        timings.decodingSampling += since(filtered);

        bool stopHere = false;
        // Samples before this step are predictions for places the prompt already fills, so their
        // completion flag is ignored. Here a weak first token ends the window as well: with a
        // threshold of -1.5, a log probability of -2.0 stops it and is passed on to the fallback
        // verdict.
        if (p == firstSampled) {
            firstTokenTooLow = options.firstTokenLogProbThreshold && sampledLogProb < *options.firstTokenLogProbThreshold;
            stopHere = firstTokenTooLow || sampling.completed;
            timings.firstTokenTime = now();
        } else if (p > firstSampled) {
            stopHere = sampling.completed;
        }
        // Leaving here skips both the append and the cache update, so the sample of this step is
        // not in tokens when finalize is called.
        if (stopHere || std::int64_t(tokens.size()) >= maxTokensPerWindow)
            break;
        // The last prompt position is the first whose prediction extends the text. With a prompt
        // of four tokens, steps 0 to 2 append nothing and step 3 adds the fifth token.
        if (p >= promptLength - 1) {
            tokens.push_back(sampled);
            logProbs.push_back(sampledLogProb);
        }
        nextToken = sampled;

        const auto cacheStart = std::chrono::steady_clock::now();
        // The cache must be updated before the next prediction, which relies on the entry for p
        // being in place.
        inputs.advance(p, step.value().keyUpdates, step.value().valueUpdates,
                       step.value().alignment ? &*step.value().alignment : nullptr);
        alignmentSeen = alignmentSeen || step.value().alignment.has_value();
        timings.decodingKvCaching += since(cacheStart);
        timings.totalKVUpdateRuns += 1;

        if (callback) {
            TranscriptionProgress progress;
            progress.timings = timings;
            progress.text = tokenizer->textFromTokens(options.skipSpecialTokens ? textTokensOf(tokens, special.specialTokenBegin)
                                                                                : tokens);
            progress.tokens = tokens;
            progress.avgLogprob = mean(logProbs);
            progress.compressionRatio = TextUtilities::tokenCompressionRatio(tokens);
            const std::optional<bool> answer = callback(progress);
            // An empty answer or true continues. False is ignored while the prompt is still being
            // fed; later it ends the loop after this step's bookkeeping, and the token just added
            // is kept.
            if (answer == false && p >= promptLength - 1) {
                Logging::debug("Early stopping");
                stopRequested = true;
            }
        }
        // Covers filtering, sampling, caching and the callback, so it overlaps the separate
        // timings and must not be added to them. A step that breaks out above is missing from this
        // value and from the loop count.
        timings.decodingNonPrediction += since(predicted);
        timings.decodingLoop += since(stepStart);
        timings.totalDecodingLoops += 1;
    }

    const SamplingResult finished = sampler.finalize(tokens, logProbs);
    // Earlier text in front of the start-of-transcript token is cut off; without that token the
    // slice begins at 0. For 50361, 11, 50258, 50259, 400, 50257 the slice runs from index 2 to 5
    // and keeps four tokens.
    const auto first = std::find(finished.tokens.begin(), finished.tokens.end(), special.startOfTranscriptToken);
    const size_t start = first == finished.tokens.end() ? 0 : size_t(first - finished.tokens.begin());
    const size_t end = size_t(std::find(finished.tokens.begin() + std::ptrdiff_t(start), finished.tokens.end(), special.endToken) -
                              finished.tokens.begin());
    DecodingResult result;
    // The end token is included, hence the +1. This relies on finalize returning a sequence with
    // an end token after the start, and log probabilities of the same length.
    result.tokens.assign(finished.tokens.begin() + std::ptrdiff_t(start), finished.tokens.begin() + std::ptrdiff_t(end) + 1);
    const std::vector<float> windowLogProbs(finished.logProbs.begin() + std::ptrdiff_t(start),
                                            finished.logProbs.begin() + std::ptrdiff_t(end) + 1);
    result.avgLogProb = mean(windowLogProbs);
    for (size_t i = 0; i < result.tokens.size(); ++i)
        result.tokenLogProbs.push_back({{result.tokens[i], windowLogProbs[i]}});
    // Measured on text tokens alone, unlike the ratio given to the callback, which covers all
    // tokens.
    result.compressionRatio = TextUtilities::tokenCompressionRatio(textTokensOf(result.tokens, special.specialTokenBegin));
    result.temperature = options.temperature;
    // A greedy sampler's own temperature overrides the one in the options. Rounding to three
    // decimals removes small float differences, so 0.40004 becomes 0.4.
    if (const auto* greedy = dynamic_cast<const GreedyTokenSampler*>(&sampler))
        result.temperature = float(std::round(double(greedy->temperature()) * 1000.0) / 1000.0);
    if (options.language) {
        result.language = *options.language;
        // The values in this map are log probabilities, so 0 means a probability of 1 for a
        // language the caller has set.
        result.languageProbs = {{*options.language, 0.0f}};
    } else {
        result.language = "en";
        result.languageProbs = {{"en", 0.0f}};
        // The first language token in the slice replaces the English default, together with its
        // own log probability.
        for (size_t i = 0; i < result.tokens.size(); ++i)
            if (tokenizer->allLanguageTokens().count(result.tokens[i])) {
                result.language = trimTokenBrackets(tokenizer->textFromTokens({result.tokens[i]}));
                result.languageProbs = {{result.language, windowLogProbs[i]}};
                break;
            }
    }
    // Decoded from the whole slice, special tokens included; skipSpecialTokens affects just the
    // progress text above.
    result.text = tokenizer->textFromTokens(result.tokens);
    Logging::debug("Completed window: " + result.text);
    result.noSpeechProb = noSpeechProb;
    // The alignment weights are handed over only if some step delivered them; otherwise the array
    // would hold nothing from this window.
    result.cache = DecodingCache{inputs.keyCache, inputs.valueCache,
                                 alignmentSeen ? std::optional<mlrt::MultiArray>(inputs.alignmentWeights) : std::nullopt};
    result.timings = timings;
    result.fallback = DecodingFallback::make(options, firstTokenTooLow, noSpeechProb, result.compressionRatio, result.avgLogProb);
    return result;
}

} // namespace sottovox
