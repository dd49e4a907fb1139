#pragma once

#include "DecodingInputs.h"
#include "DecodingOptions.h"
#include "DecodingResult.h"
#include "LanguageLogitsFilter.h"
#include "LogitsFiltering.h"
#include "TextDecoderContextPrefill.h"
#include "TokenSampling.h"
#include "TranscriptionProgress.h"
#include "WhisperMLModel.h"
#include "WhisperTokenizer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace sottovox {

// Called after every decoded token; an answer of false stops the window at the next step.
using TokenCallback = std::function<std::optional<bool>(const TranscriptionProgress&)>;

// The text decoder: one token per prediction against the external cache of DecodingInputs, logits
// filters, a sampler, and the window's result with its fallback verdict.
class TextDecoder : public WhisperMLModel {
public:
    // The most tokens of DecodingOptions::promptTokens a window is prompted with: the last ones.
    static constexpr size_t previousTextLimit = 111;

    std::shared_ptr<WhisperTokenizer> tokenizer;
    std::shared_ptr<TextDecoderContextPrefill> prefillData;
    bool isModelMultilingual = false;
    // Run before the filters built for each window.
    std::vector<std::shared_ptr<LogitsFiltering>> logitsFilters;

    std::optional<std::int64_t> logitsDimension() const;
    std::optional<std::int64_t> kvCacheEmbedDim() const;
    std::optional<std::int64_t> kvCacheMaxSequenceLength() const;
    std::optional<std::int64_t> encoderOutputDim() const;
    std::optional<std::int64_t> encoderWidth() const;
    bool hasAlignmentOutput() const;
    void dropModel() override;

    Result<DecodingInputs, WhisperError> makeDecoderInputs(std::vector<std::int64_t> initialPrompt) const;
    // Writes the start-of-window prompt and prefills the cache when a prefill model can.
    std::optional<WhisperError> fillPromptInputs(DecodingInputs& inputs, const std::optional<DecodingOptions>& options,
                                                 std::stop_token stop = {}) const;
    std::vector<std::shared_ptr<LogitsFiltering>> buildLogitsFilters(const DecodingOptions& options, std::int64_t prefilledIndex,
                                                                     std::int64_t initialPromptCount) const;
    Result<DecodingResult, WhisperError> decodeWindow(const mlrt::MultiArray& encoderOutput, DecodingInputs& inputs,
                                                      TokenSampling& sampler, const DecodingOptions& options,
                                                      const TokenCallback& callback = {}, std::stop_token stop = {}) const;
    // One prediction at position 0 after start-of-transcript, only language tokens allowed.
    Result<DecodingResult, WhisperError> identifyLanguage(const mlrt::MultiArray& encoderOutput, DecodingInputs& inputs,
                                                          TokenSampling& sampler, std::stop_token stop = {});

private:
    struct Step {
        mlrt::MultiArray logits;
        mlrt::MultiArray keyUpdates;
        mlrt::MultiArray valueUpdates;
        std::optional<mlrt::MultiArray> alignment;
    };
    Result<Step, WhisperError> predictStep(const DecodingInputs& inputs, const mlrt::MultiArray& encoderOutput,
                                           std::stop_token stop) const;
    std::optional<WhisperError> prefillCache(DecodingInputs& inputs, std::int64_t taskToken, std::int64_t languageToken,
                                             const std::vector<std::int64_t>& prompt, std::stop_token stop) const;

    std::mutex m_languageFilterMutex;
    std::shared_ptr<LanguageLogitsFilter> m_languageLogitsFilter;
};

} // namespace sottovox
