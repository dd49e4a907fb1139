#pragma once

#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <string>

namespace marlowave {

// Makes the lexicon and the voice files in the Kokoro folder from their sources; files already there are kept.
struct TtsResourceDownloader {
    static constexpr std::size_t maxVoiceBytes = 16u << 20;

    static Result<std::string> ensureLexiconFile(const std::string& name);
    // Voice ids are checked before they reach a path or an address.
    static Status ensureVoiceEmbedding(const std::string& voice);
    static Result<std::string> fetchVoiceEmbeddingData(const std::string& voice);
    static Error invalidVoiceId(const std::string& voice);

    static const AppLogger& logger();
};

}
