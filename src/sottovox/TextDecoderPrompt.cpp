/*
 * Builds the decoder's starting state: input arrays sized from the loaded model's own dimensions,
 * then the prompt tokens that precede a window's text. fillPromptInputs assembles the prompt from
 * the options and then either hands over to prefillCache, which loads ready-made key and value
 * entries for the task and language, or opens position 0 so that decoding starts from an empty
 * cache. Both ways leave one position marked for writing and the positions up to it visible.
 */
#include "ModelUtilities.h"
#include "Models.h"
#include "TextDecoder.h"

#include "Logging.h"

#include <algorithm>

namespace sottovox {

namespace {

// Limit for the caller's prefix tokens, counted before special tokens are dropped.
constexpr size_t prefixLimit = 112;

// The last `limit` tokens of a list, of which only the text tokens.
std::vector<std::int64_t> lastTextTokens(const std::vector<std::int64_t>& tokens, size_t limit, std::int64_t specialTokenBegin)
{
    // The cut comes before the filter, so the result can be shorter than the limit. With limit 3
    // and ids 10, 20, S, 30, 40, where S is special, the tail is S, 30, 40 and the result 30, 40.
    std::vector<std::int64_t> kept;
    const size_t from = tokens.size() > limit ? tokens.size() - limit : 0;
    std::copy_if(tokens.begin() + std::ptrdiff_t(from), tokens.end(), std::back_inserter(kept),
                 [&](std::int64_t token) { return token < specialTokenBegin; });
    return kept;
}

// Wraps a number as the one-element int32 array that the prefill model's inputs are made from.
Result<mlrt::MultiArray, WhisperError> scalar(std::int64_t value)
{
    auto array = mlrt::MultiArray::make({1}, mlrt::ElementType::int32);
    if (!array)
        return WhisperError(WhisperError::Kind::prefillFailed, array.error().message);
    array.value().setValue(0, double(value));
    return array.value();
}

} // namespace

// The vocabulary size is the last index of the "logits" shape read here, axis 2. identifyLanguage
// sizes its filter by it, so the filter follows whichever model is loaded.
std::optional<std::int64_t> TextDecoder::logitsDimension() const
{
    return ModelUtilities::outputDimension(model, "logits", 2);
}

std::optional<std::int64_t> TextDecoder::kvCacheEmbedDim() const
{
    return ModelUtilities::inputDimension(model, "key_cache", 1);
}

// Axis 3 of the key cache is the position axis; prefillCache reads the same axis of the prefill
// output.
std::optional<std::int64_t> TextDecoder::kvCacheMaxSequenceLength() const
{
    return ModelUtilities::inputDimension(model, "key_cache", 3);
}

std::optional<std::int64_t> TextDecoder::encoderOutputDim() const
{
    return ModelUtilities::inputDimension(model, "encoder_output_embeds", 3);
}

std::optional<std::int64_t> TextDecoder::encoderWidth() const
{
    return ModelUtilities::inputDimension(model, "encoder_output_embeds", 1);
}

// A readable first dimension is taken as proof that the model has this output.
bool TextDecoder::hasAlignmentOutput() const
{
    return ModelUtilities::outputDimension(model, "alignment_heads_weights", 0).has_value();
}

// The language filter goes too, since it was sized for this model's vocabulary; the next
// identifyLanguage builds a new one.
void TextDecoder::dropModel()
{
    model.reset();
    prefillData.reset();
    std::lock_guard lock(m_languageFilterMutex);
    m_languageLogitsFilter.reset();
}

// Each dimension is checked separately so that the error names the one that could not be read.
Result<DecodingInputs, WhisperError> TextDecoder::makeDecoderInputs(std::vector<std::int64_t> initialPrompt) const
{
    const auto failed = [](const char* message) { return WhisperError(WhisperError::Kind::prepareDecoderInputsFailed, message); };
    const auto e = kvCacheEmbedDim();
    if (!e)
        return failed("Unable to determine kvCacheEmbedDim");
    const auto l = kvCacheMaxSequenceLength();
    if (!l)
        return failed("Unable to determine kvCacheMaxSequenceLength");
    const auto f = encoderOutputDim();
    if (!f)
        return failed("Unable to determine encoderOutputDim");
    return DecodingInputs::make(*e, *l, *f, std::move(initialPrompt));
}

// The finished prompt runs in this order: start of previous, earlier text, start of transcript,
// language, task, timestamp choice, prefix. Without options it is the start-of-transcript token
// alone. The caller's inputs are changed in place, and an empty return means success.
std::optional<WhisperError> TextDecoder::fillPromptInputs(DecodingInputs& inputs, const std::optional<DecodingOptions>& options,
                                                          std::stop_token stop) const
{
    if (!tokenizer)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    const SpecialTokens& special = tokenizer->specialTokens();
    std::vector<std::int64_t> prompt{special.startOfTranscriptToken};
    // These defaults also serve a model that is not multilingual: its prompt has no language or
    // task token, but prefillCache still needs both values.
    std::int64_t languageToken = special.englishToken;
    std::int64_t taskToken = special.transcribeToken;
    if (options) {
        if (isModelMultilingual) {
            // Language "fr" becomes the lookup "<|fr|>". A code the tokenizer does not know falls
            // back to English instead of failing.
            languageToken = tokenizer->tokenToId("<|" + options->language.value_or("en") + "|>").value_or(special.englishToken);
            const char* task = options->task == DecodingTask::translate ? "translate" : "transcribe";
            taskToken = tokenizer->tokenToId(std::string("<|") + task + "|>").value_or(special.transcribeToken);
            prompt.push_back(languageToken);
            prompt.push_back(taskToken);
        }
        // Without timestamps the prompt ends in the token that forbids them; otherwise it ends in
        // the first time token.
        prompt.push_back(options->withoutTimestamps ? special.noTimestampsToken : special.timeTokenBegin);
        if (options->promptTokens) {
            // Inserted at the front, so the start-of-transcript token is no longer at index 0 and
            // has to be searched for, as prefillCache does.
            std::vector<std::int64_t> previous{special.startOfPreviousToken};
            const auto text = lastTextTokens(*options->promptTokens, previousTextLimit, special.specialTokenBegin);
            previous.insert(previous.end(), text.begin(), text.end());
            prompt.insert(prompt.begin(), previous.begin(), previous.end());
        }
        if (options->prefixTokens) {
            const auto prefix = lastTextTokens(*options->prefixTokens, prefixLimit, special.specialTokenBegin);
            prompt.insert(prompt.end(), prefix.begin(), prefix.end());
        }
    }
    inputs.initialPrompt = prompt;
    // The prefill model sees only task and language, so it cannot stand for earlier text; prompt
    // tokens therefore rule it out. The pointer tests come in this order because each one guards
    // the next.
    const bool prefill = options && options->usePrefillCache && prefillData && prefillData->model && !options->promptTokens;
    if (prefill)
        return prefillCache(inputs, taskToken, languageToken, prompt, stop);
    // A missing prefill model is logged but not fatal: the code below starts from position 0
    // instead. Prompt tokens skip the prefill by design, so they log nothing.
    if (options && options->usePrefillCache && !options->promptTokens)
        Logging::error("Unable to prefill cache");
    // Position 0 becomes the one to write, and its padding of 0 makes it visible.
    inputs.kvCacheUpdateMask.setValue(0, 1);
    inputs.decoderKeyPaddingMask.setValue(0, 0);
    return std::nullopt;
}

// Runs the prefill model and copies its caches to where the transcript starts in the prompt. It
// dereferences prefillData and its model unchecked, so the caller must have tested both.
std::optional<WhisperError> TextDecoder::prefillCache(DecodingInputs& inputs, std::int64_t taskToken, std::int64_t languageToken,
                                                      const std::vector<std::int64_t>& prompt, std::stop_token stop) const
{
    // The model takes the task as a flag, 0 for transcribe and 1 for anything else, but the
    // language as its token id.
    auto task = scalar(taskToken != tokenizer->specialTokens().transcribeToken ? 1 : 0);
    auto language = scalar(languageToken);
    if (!task)
        return task.error();
    if (!language)
        return language.error();
    auto outputs = predictUnlessStopped(*prefillData->model, TextDecoderCachePrefillInput(task.value(), language.value()), stop);
    if (!outputs)
        return outputs.error();
    const auto keys = outputs.value().multiArray("key_cache_prefill");
    const auto values = outputs.value().multiArray("value_cache_prefill");
    // The rank is checked because axis 3 of the key shape is read below.
    if (!keys || !values || keys->shape().size() != 4)
        return WhisperError(WhisperError::Kind::prefillFailed, "The prefill model gave no key and value caches");
    inputs.prefillKeyCache = *keys;
    inputs.prefillValueCache = *values;
    const auto start = std::find(prompt.begin(), prompt.end(), tokenizer->specialTokens().startOfTranscriptToken);
    const std::int64_t offset = start == prompt.end() ? 0 : std::int64_t(start - prompt.begin());
    DecodingInputs::copyCacheUpdates(inputs.keyCache, *keys, inputs.valueCache, *values, offset);
    // p is the first position after the prefilled ones, held to the last valid slot. Three
    // prefilled positions in a cache of 224 give p = 3: positions 0 to 3 are visible, and only 3
    // is marked for writing.
    const std::int64_t p = std::min(keys->shape()[3], inputs.maxSequenceLength() - 1);
    inputs.cacheLength.setValue(0, double(p));
    for (std::int64_t q = 0; q <= p; ++q) {
        inputs.kvCacheUpdateMask.setValueAt({0, q}, 0);
        inputs.decoderKeyPaddingMask.setValueAt({0, q}, 0);
    }
    // Set after the loop, which clears the update mask up to and including p; the other order
    // would erase the mark.
    inputs.kvCacheUpdateMask.setValueAt({0, p}, 1);
    return std::nullopt;
}

} // namespace sottovox
