#pragma once

#include "KokoroModelCache.h"
#include "KokoroSynthesisRecords.h"
#include "LexiconAssetManager.h"
#include "TtsModels.h"
#include "TtsPhoneticOverride.h"
#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marlowave {

// The front door of speech synthesis: initialise once (models, lexicon, voices, vocabulary), then turn
// text into WAV data, a detailed result or a WAV file.
class TtSManager {
public:
    TtSManager(const std::string& defaultVoice, int defaultSpeakerId, std::shared_ptr<KokoroModelCache> modelCache);

    bool isInitialized() const { return m_isInitialized; }
    const std::string& defaultVoice() const { return m_defaultVoice; }

    Status initialize(const TtsModels& models, const std::optional<std::set<std::string>>& preloadVoices = std::nullopt);
    Status initialize(const std::optional<std::set<std::string>>& preloadVoices = std::nullopt);
    Status setDefaultVoice(const std::string& voice, int speakerId);

    Result<std::vector<std::uint8_t>> synthesize(const std::string& text, const std::optional<std::string>& voice = std::nullopt,
                                                 int speakerId = 0, float voiceSpeed = 1.0f,
                                                 std::optional<TtsVariant> variantPreference = std::nullopt);
    Result<KokoroSynthesisResult> synthesizeDetailed(const std::string& text,
                                                     const std::optional<std::string>& voice = std::nullopt,
                                                     int speakerId = 0, float voiceSpeed = 1.0f,
                                                     std::optional<TtsVariant> variantPreference = std::nullopt);
    // Written beside the target and renamed over it on success, so a failure never costs the old file.
    Result<KokoroSynthesisResult> synthesizeToFile(const std::string& text, const std::string& outputPath,
                                                   const std::optional<std::string>& voice = std::nullopt,
                                                   int speakerId = 0, float voiceSpeed = 1.0f,
                                                   std::optional<TtsVariant> variantPreference = std::nullopt);
    // The same file written as the audio is made, so memory does not grow with the text; the chunks'
    // reports come without their samples.
    Result<std::vector<KokoroWrittenChunk>> streamToFile(const std::string& text, const std::string& outputPath,
                                                         const std::optional<std::string>& voice = std::nullopt,
                                                         int speakerId = 0, float voiceSpeed = 1.0f,
                                                         std::optional<TtsVariant> variantPreference = std::nullopt);
    void cleanup();

    static std::string normalizeVoiceId(const std::string& voice);
    // What synthesis would refuse in the text or the voice id, found before any model is loaded.
    static Status checkRequest(const std::string& text, const std::string& voice);
    std::string resolveVoice(const std::optional<std::string>& voice, int speakerId) const;

private:
    // A request's cleaned text, its voice made ready and its phonetic overrides.
    struct Request {
        std::string text;
        std::string voice;
        std::vector<TtsPhoneticOverride> phoneticOverrides;
    };
    Result<Request> prepareRequest(const std::string& text, const std::optional<std::string>& voice, int speakerId);
    Status ensureVoice(const std::string& voice);
    Status prepareVoices(const std::optional<std::set<std::string>>& preloadVoices);
    // The lexicon file, made once; a failure is the answer and is tried again next time.
    Status ensureLexiconAssets();

    AppLogger m_logger;
    std::shared_ptr<KokoroModelCache> m_modelCache;
    LexiconAssetManager m_lexiconAssets;
    std::optional<TtsModels> m_ttsModels;
    bool m_isInitialized = false;
    bool m_assetsReady = false;
    std::string m_defaultVoice;
    int m_defaultSpeakerId = 0;
    std::set<std::string> m_ensuredVoices;
};

}
