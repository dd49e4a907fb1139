/*
 * Turns text and a voice choice into audio, in memory or in a file. An initialize call has to
 * succeed first: it gets the lexicon file and the voices, prepares the lexicon, loads the models
 * and then sets m_isInitialized. Every synthesis call passes through prepareRequest, which cleans
 * the text, picks the voice and ensures its embedding, and then runs KokoroSynthesizer within the
 * lexicon and model cache contexts. m_assetsReady and m_ensuredVoices remember what has already
 * been ensured until cleanup clears them.
 */
#include "TtSManager.h"

#include "KokoroContext.h"
#include "KokoroSynthesizer.h"
#include "TTSError.h"
#include "TtsConstants.h"
#include "TtsResourceDownloader.h"
#include "TtsTextPreprocessor.h"
#include "UnicodeText.h"

#include <mlrt/FileReplacement.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// The path is the one the caller asked for, even when the failing step worked on a side file.
Error writeError(const mlrt::Error& error, const std::string& path)
{
    return Error{Error::Kind::fileSystem, error.message, 0, path};
}

}

TtSManager::TtSManager(const std::string& defaultVoice, int defaultSpeakerId, std::shared_ptr<KokoroModelCache> modelCache)
    : m_logger("TtSManager")
    , m_modelCache(std::move(modelCache))
    , m_defaultVoice(normalizeVoiceId(defaultVoice))
    , m_defaultSpeakerId(defaultSpeakerId)
{
}

// Blank input becomes the built-in default. The id is not checked against the known voices here;
// checkRequest does that.
std::string TtSManager::normalizeVoiceId(const std::string& voice)
{
    const std::string trimmed = UnicodeText::trim(voice);
    return trimmed.empty() ? TtsConstants::defaultVoice : trimmed;
}

// Puts the text through the same preprocessing and cleaning as prepareRequest, but uses no member
// state, so it can run before initialize and downloads nothing itself.
Status TtSManager::checkRequest(const std::string& text, const std::string& voice)
{
    const Result<std::string> cleaned = KokoroSynthesizer::cleanInputText(TtsTextPreprocessor::preprocess(text).text);
    if (!cleaned)
        return cleaned.error();
    const std::string id = normalizeVoiceId(voice);
    if (!TtsConstants::isValidVoiceId(id))
        return TtsResourceDownloader::invalidVoiceId(id);
    return std::nullopt;
}

// A non-blank voice wins over the speaker id. Without one, the default speaker id gives the
// default voice, and any other id picks from the voice table.
std::string TtSManager::resolveVoice(const std::optional<std::string>& voice, int speakerId) const
{
    if (voice) {
        const std::string trimmed = UnicodeText::trim(*voice);
        if (!trimmed.empty())
            return trimmed;
    }
    if (speakerId == m_defaultSpeakerId)
        return m_defaultVoice;
    // The magnitude of the most negative id does not fit an int; taken in 64 bits it does.
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(speakerId));
    // The remainder wraps every id into 0 to 53, so the table needs at least 54 entries. Id 60
    // gives 6, -1 gives 1, and -2147483648 gives 38.
    return std::string(TtsConstants::availableVoices[static_cast<std::size_t>(magnitude % 54)]);
}

Status TtSManager::ensureVoice(const std::string& voice)
{
    if (m_ensuredVoices.count(voice))
        return std::nullopt;
    if (Status status = TtsResourceDownloader::ensureVoiceEmbedding(voice))
        return status;
    // Recorded only after success, so a voice that failed is tried again on the next call.
    m_ensuredVoices.insert(voice);
    return std::nullopt;
}

Status TtSManager::prepareVoices(const std::optional<std::set<std::string>>& preloadVoices)
{
    std::set<std::string> voices = preloadVoices.value_or(std::set<std::string>{});
    // The default voice is ensured even when the caller lists none; the set drops it if it is
    // listed already.
    voices.insert(m_defaultVoice);
    for (const std::string& voice : voices) {
        // The first failure ends the loop, but voices ensured before it stay recorded and are
        // skipped on a retry.
        if (Status status = ensureVoice(normalizeVoiceId(voice)))
            return status;
    }
    return std::nullopt;
}

Status TtSManager::ensureLexiconAssets()
{
    if (m_assetsReady)
        return std::nullopt;
    if (Status failed = m_lexiconAssets.ensureCoreAssets())
        return failed;
    // Set only on success, so a failed attempt is repeated by the next call.
    m_assetsReady = true;
    return std::nullopt;
}

Status TtSManager::initialize(const TtsModels& models, const std::optional<std::set<std::string>>& preloadVoices)
{
    m_ttsModels = models;
    m_modelCache->registerPreloadedModels(models.kokoroModels);
    if (Status failed = ensureLexiconAssets())
        return failed;
    if (Status status = prepareVoices(preloadVoices))
        return status;
    // Has to follow ensureLexiconAssets, which puts the lexicon file in place. The returned status
    // holds an error when it is set, hence the plain test below.
    const Status lexicon = KokoroContext::withLexiconAssets(m_lexiconAssets, [] { return KokoroSynthesizer::prepareLexicon(); });
    if (lexicon)
        return lexicon;
    if (Status status = m_modelCache->loadModelsIfNeeded(models.availableVariants()))
        return status;
    // Set last, so a first initialize that fails part way leaves prepareRequest refusing work.
    m_isInitialized = true;
    m_logger.notice("TtSManager initialized with provided models");
    return std::nullopt;
}

Status TtSManager::initialize(const std::optional<std::set<std::string>>& preloadVoices)
{
    const Result<TtsModels> models = TtsModels::download();
    if (!models)
        return models.error();
    return initialize(models.value(), preloadVoices);
}

Status TtSManager::setDefaultVoice(const std::string& voice, int speakerId)
{
    const std::string id = normalizeVoiceId(voice);
    // Ensured before the members change, so a failure keeps the old voice and speaker id together.
    // After success, resolveVoice maps this speakerId to the new voice.
    if (Status status = ensureVoice(id))
        return status;
    m_defaultVoice = id;
    m_defaultSpeakerId = speakerId;
    return std::nullopt;
}

Result<TtSManager::Request> TtSManager::prepareRequest(const std::string& text, const std::optional<std::string>& voice, int speakerId)
{
    if (!m_isInitialized)
        return TTSError::modelNotFound("Kokoro model not initialized");
    // Normally just a flag test, since initialize has set m_assetsReady by now and cleanup clears
    // both flags together.
    if (Status failed = ensureLexiconAssets())
        return *failed;
    TtsPreprocessingResult preprocessed = TtsTextPreprocessor::preprocess(text);
    const Result<std::string> cleaned = KokoroSynthesizer::cleanInputText(preprocessed.text);
    if (!cleaned)
        return cleaned.error();
    // The voice comes after the text check, so text that cleaning rejects doesn't cause a voice
    // download.
    const std::string voiceId = resolveVoice(voice, speakerId);
    if (Status status = ensureVoice(voiceId))
        return *status;
    // The overrides come from preprocessing, the text from the cleaning after it; both must reach
    // the synthesizer from the same request.
    return Request{cleaned.value(), voiceId, std::move(preprocessed.phoneticOverrides)};
}

Result<KokoroSynthesisResult> TtSManager::synthesizeDetailed(const std::string& text, const std::optional<std::string>& voice,
                                                             int speakerId, float voiceSpeed,
                                                             std::optional<TtsVariant> variantPreference)
{
    const Result<Request> request = prepareRequest(text, voice, speakerId);
    if (!request)
        return request.error();
    return KokoroContext::withLexiconAssets(m_lexiconAssets, [&] {
        return KokoroContext::withModelCache(*m_modelCache, [&] {
            return KokoroSynthesizer::synthesizeResult(request.value().text, request.value().voice, voiceSpeed, variantPreference,
                                                       request.value().phoneticOverrides);
        });
    });
}

Result<std::vector<KokoroWrittenChunk>> TtSManager::streamToFile(const std::string& text, const std::string& outputPath,
                                                                 const std::optional<std::string>& voice, int speakerId,
                                                                 float voiceSpeed, std::optional<TtsVariant> variantPreference)
{
    const Result<Request> request = prepareRequest(text, voice, speakerId);
    if (!request)
        return request.error();
    // Begun only once the request is accepted. The synthesizer writes to the side path, and
    // outputPath gets the audio at commit.
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(outputPath);
    if (!replacement)
        return writeError(replacement.error(), outputPath);
    Result<std::vector<KokoroWrittenChunk>> written = KokoroContext::withLexiconAssets(m_lexiconAssets, [&] {
        return KokoroContext::withModelCache(*m_modelCache, [&] {
            return KokoroSynthesizer::synthesizeToFile(request.value().text, request.value().voice, voiceSpeed, variantPreference,
                                                       request.value().phoneticOverrides, replacement.value().sidePath());
        });
    });
    // Returns before commit, so a failed synthesis doesn't replace the output with partial audio.
    if (!written)
        return written;
    if (mlrt::Status placed = replacement.value().commit(); !placed)
        return writeError(placed.error(), outputPath);
    m_logger.notice("Saved synthesized audio to: " + fs::path(outputPath).filename().string());
    return written;
}

Result<std::vector<std::uint8_t>> TtSManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
                                                         int speakerId, float voiceSpeed,
                                                         std::optional<TtsVariant> variantPreference)
{
    Result<KokoroSynthesisResult> result = synthesizeDetailed(text, voice, speakerId, voiceSpeed, variantPreference);
    if (!result)
        return result.error();
    // Only the audio is handed on, moved to spare a copy; the other details of the result are
    // dropped.
    return std::move(result.value().audio);
}

Result<KokoroSynthesisResult> TtSManager::synthesizeToFile(const std::string& text, const std::string& outputPath,
                                                           const std::optional<std::string>& voice, int speakerId,
                                                           float voiceSpeed, std::optional<TtsVariant> variantPreference)
{
    Result<KokoroSynthesisResult> result = synthesizeDetailed(text, voice, speakerId, voiceSpeed, variantPreference);
    if (!result)
        return result.error();
    // A reference, because the result is returned whole with its audio after the write. Unlike
    // streamToFile, the complete audio is in memory before the file is touched.
    const std::vector<std::uint8_t>& audio = result.value().audio;
    if (mlrt::Status placed = mlrt::replaceFile(outputPath, {reinterpret_cast<const char*>(audio.data()), audio.size()}); !placed)
        return writeError(placed.error(), outputPath);
    m_logger.notice("Saved synthesized audio to: " + fs::path(outputPath).filename().string());
    return result;
}

// Forgets the models and what was ensured, so prepareRequest fails until initialize succeeds again
// and checks the files afresh. The default voice, its speaker id and the shared model cache are
// left alone.
void TtSManager::cleanup()
{
    m_ttsModels.reset();
    m_isInitialized = false;
    m_assetsReady = false;
    m_ensuredVoices.clear();
}

}
