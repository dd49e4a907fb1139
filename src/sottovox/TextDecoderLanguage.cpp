/*
 * Finds the spoken language by running the decoder for a single step on the start-of-transcript
 * token and sampling from the logits that the language filter leaves. The step borrows the
 * caller's DecodingInputs: SavedMasks narrows the masks to position 0 and puts everything back
 * when its scope ends, so the inputs can go straight on to normal decoding. The language filter is
 * built on first use and shared between calls under a mutex.
 */
#include "TextDecoder.h"

#include "Constants.h"
#include "Extensions.h"
#include "Logging.h"

#include <chrono>

namespace sottovox {

namespace {

// The masks of a DecodingInputs, kept while language detection borrows position 0.
class SavedMasks {
public:
    // Saves and overwrites in one pass: afterwards only q = 0 has update mask 1 and padding 0, and
    // every other position is hidden. The length and input token are saved too, because the caller
    // changes them next.
    explicit SavedMasks(const DecodingInputs& inputs) : m_inputs(inputs)
    {
        const std::int64_t length = inputs.maxSequenceLength();
        for (std::int64_t q = 0; q < length; ++q) {
            m_update.push_back(inputs.kvCacheUpdateMask.valueAt({0, q}));
            m_padding.push_back(inputs.decoderKeyPaddingMask.valueAt({0, q}));
            inputs.kvCacheUpdateMask.setValueAt({0, q}, q == 0 ? 1 : 0);
            inputs.decoderKeyPaddingMask.setValueAt({0, q}, q == 0 ? 0 : DecodingInputs::hidden);
        }
        m_length = inputs.cacheLength.value(0);
        m_token = inputs.inputIds.value(0);
    }
    // Restores on scope exit, whether the step succeeded, failed or threw. The object holds a
    // reference, so the inputs must outlive it.
    ~SavedMasks()
    {
        for (size_t q = 0; q < m_update.size(); ++q) {
            m_inputs.kvCacheUpdateMask.setValueAt({0, std::int64_t(q)}, m_update[q]);
            m_inputs.decoderKeyPaddingMask.setValueAt({0, std::int64_t(q)}, m_padding[q]);
        }
        m_inputs.cacheLength.setValue(0, m_length);
        m_inputs.inputIds.setValue(0, m_token);
    }
    // A copy would restore the same inputs a second time, perhaps after decoding had moved on.
    SavedMasks(const SavedMasks&) = delete;
    SavedMasks& operator=(const SavedMasks&) = delete;

private:
    const DecodingInputs& m_inputs;
    std::vector<double> m_update, m_padding;
    double m_length = 0, m_token = 0;
};

} // namespace

// Returns a language code with the time spent. A failed step is an error, but an unsupported code
// is not: it becomes "en".
Result<DecodingResult, WhisperError> TextDecoder::identifyLanguage(const mlrt::MultiArray& encoderOutput, DecodingInputs& inputs,
                                                                   TokenSampling& sampler, std::stop_token stop)
{
    if (!tokenizer)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    const auto vocabulary = logitsDimension();
    if (!vocabulary)
        return WhisperError(WhisperError::Kind::modelsUnavailable, "Failed to read logits size from model");
    std::shared_ptr<LanguageLogitsFilter> filter;
    {
        // The lock covers only building and copying the pointer, not the slow prediction. The
        // local shared_ptr keeps the filter alive if dropModel resets the member meanwhile.
        std::lock_guard lock(m_languageFilterMutex);
        if (!m_languageLogitsFilter)
            m_languageLogitsFilter = std::make_shared<LanguageLogitsFilter>(tokenizer->allLanguageTokens(), *vocabulary, 0);
        filter = m_languageLogitsFilter;
    }
    const std::vector<std::int64_t> tokens{tokenizer->specialTokens().startOfTranscriptToken};
    const auto start = std::chrono::steady_clock::now();
    Logging::debug("Detecting language...");
    // Declared outside the block so that it outlives the saved masks; the error is a placeholder
    // that predictStep's result replaces.
    Result<Step, WhisperError> step = WhisperError(WhisperError::Kind::decodingLogitsFailed, "");
    {
        // Only position 0 visible and written: cache entries of an earlier prompt must not sway the answer.
        const SavedMasks saved(inputs);
        inputs.inputIds.setValue(0, double(tokens[0]));
        inputs.cacheLength.setValue(0, 0);
        step = predictStep(inputs, encoderOutput, stop);
    }
    // Other kinds, such as a cancellation, reach the caller unchanged; only a logits failure gets
    // the fuller message.
    if (!step) {
        if (step.error().kind() != WhisperError::Kind::decodingLogitsFailed)
            return step.error();
        Logging::error("Unable to decode logits");
        return WhisperError(WhisperError::Kind::decodingLogitsFailed, "Unable to decode logits from the model output");
    }
    const double predictionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    filter->maskLogits(step.value().logits, tokens);
    const auto samplingStart = std::chrono::steady_clock::now();
    // The single 0.0f pairs with the start token, keeping tokens and log probabilities aligned by
    // index after the sampler appends its choice.
    const SamplingResult sampling = sampler.update(tokens, step.value().logits, {0.0f});
    const double samplingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - samplingStart).count();

    DecodingResult result;
    // The start token is among the sampled tokens, so the set lookup keeps it out of the map. The
    // stored values are log probabilities, as the sampler gave them.
    for (size_t i = 0; i < sampling.tokens.size(); ++i)
        if (tokenizer->allLanguageTokens().count(sampling.tokens[i]))
            result.languageProbs[trimTokenBrackets(tokenizer->textFromTokens({sampling.tokens[i]}))] = sampling.logProbs[i];
    // The sampler appends its choice, so the last token is the detected language.
    const std::string code = trimTokenBrackets(tokenizer->textFromTokens({sampling.tokens.back()}));
    if (Constants::languageCodes().count(code)) {
        Logging::debug("Detected language: " + code);
        result.language = code;
    } else {
        Logging::error("Detected language " + code + " is not supported, defaulting to en");
        result.language = "en";
    }
    TranscriptionTimings timings;
    timings.decodingPredictions = predictionTime;
    timings.decodingSampling = samplingTime;
    result.timings = timings;
    return result;
}

} // namespace sottovox
