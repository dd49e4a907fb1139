#pragma once

#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marlowave {

// The espeak-ng library for the whole process: found data, one initialisation, a selected voice and
// IPA phonemes of one word at a time. Every library call runs under one lock, since the library is
// not re-entrant.
class EspeakG2P {
public:
    // Description texts of the engine's errors.
    struct Errors {
        static Error initializationFailed(int code);
        static Error voiceSelectionFailed(const std::string& voice, int code);
        static Error frameworkBundleMissing();
        static Error dataBundleMissing();
        static Error voicesDirectoryMissing();
    };

    static EspeakG2P& shared();
    ~EspeakG2P();

    // Nothing when the library gives no phonemes; an error when it cannot be set up for the voice.
    Result<std::optional<std::vector<std::string>>> phonemize(const std::string& word, const std::string& espeakVoice);
    std::string currentVoice() const;

    // The espeak-ng-data folder: under $ESPEAK_DATA_PATH when set, else under the system's install folder.
    static Result<std::string> dataDirectoryURL();
    static std::vector<std::string> mapToVocabulary(const std::vector<std::string>& phonemes,
                                                    const std::set<std::string>& vocabulary);

private:
    EspeakG2P();
    Status ensureInitialized(const std::string& voice);
    std::optional<std::vector<std::string>> phonemes(const std::string& word);

    AppLogger m_logger;
    mutable std::mutex m_queue;
    bool m_initialized = false;
    std::string m_currentVoice;
};

std::vector<std::string> unicodeScalarTokens(const std::string& text);

}
