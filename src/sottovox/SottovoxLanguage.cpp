// The spoken language of the first window of a file or sample array.
#include "Sottovox.h"

#include "AudioProcessor.h"
#include "GreedyTokenSampler.h"

#include <algorithm>
#include <filesystem>

namespace sottovox {

namespace {

// Verbosity follows the shared log level, so detection stays quiet when logging is switched off.
DecodingOptions detectionOptions()
{
    return DecodingOptions{.verbose = Logging::shared().logLevel() != Logging::LogLevel::none,
                           .usePrefillPrompt = true,
                           .usePrefillCache = true,
                           .detectLanguage = false,
                           .concurrentWorkerCount = 16};
}

WhisperError failed(const char* message)
{
    return WhisperError(WhisperError::Kind::transcriptionFailed, message);
}

} // namespace

Result<Sottovox::DetectedLanguage, WhisperError> Sottovox::identifyLanguageOfFile(const std::string& path)
{
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined is also reported as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return WhisperError(WhisperError::Kind::loadAudioFailed, "Resource path does not exist " + path);
    // Detection looks at a single window, so only the opening of the file is read, with its
    // channels summed.
    auto samples = AudioProcessor::readAudioSamples(path, ChannelMode::sumChannels(), 0.0, 30.0);
    if (!samples)
        return samples.error();
    return identifyLanguageOfSamples(samples.value());
}

Result<Sottovox::DetectedLanguage, WhisperError> Sottovox::identifyLanguageOfSamples(const std::vector<float>& samples)
{
    // Loading must come before the two checks below, because it is what attaches the tokenizer and
    // works out whether the model is multilingual.
    if (modelState() != ModelState::loaded)
        if (auto loadFailed = loadModelFiles(false))
            return *loadFailed;
    if (!textDecoder->isModelMultilingual)
        return WhisperError(WhisperError::Kind::decodingFailed, "Language detection not supported for this model");
    if (!m_tokenizer)
        return WhisperError(WhisperError::Kind::tokenizerUnavailable, "Tokenizer is unavailable");
    const DecodingOptions options = detectionOptions();
    const SpecialTokens& special = m_tokenizer->specialTokens();
    // The prompt holds nothing but the start token, since in Whisper the language token is the one
    // that follows it.
    auto inputs = textDecoder->makeDecoderInputs({special.startOfTranscriptToken});
    if (!inputs)
        return inputs.error();
    const std::int64_t length = windowSamples();
    auto window = mlrt::MultiArray::make({length}, mlrt::ElementType::float32);
    if (!window)
        return failed("Audio samples are nil");
    // Copies the shorter of the two lengths. With a window of 480000, an input of 600000 samples
    // is cut off at 480000, and one of 100 fills only the first 100 places.
    std::copy_n(samples.begin(), std::min<std::int64_t>(length, std::int64_t(samples.size())),
                static_cast<float*>(window.value().data()));
    auto mel = featureExtractor->computeLogMel(window.value(), {});
    if (!mel)
        return mel.error();
    auto encoded = audioEncoder->encodeMelInput(mel.value(), {});
    if (!encoded)
        return encoded.error();
    GreedyTokenSampler sampler(0.0f, special.endToken, options);
    auto detected = textDecoder->identifyLanguage(encoded.value(), inputs.value(), sampler);
    // The detector's own error is replaced by a general message, so its cause does not reach the
    // caller.
    if (!detected)
        return WhisperError(WhisperError::Kind::decodingFailed, "Language detection failed");
    return DetectedLanguage{detected.value().language, detected.value().languageProbs};
}

} // namespace sottovox
