#pragma once

#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace marlowave {

// The phoneme-token-to-id map of the Kokoro models, read from "vocab_index.json" in the Kokoro folder
// (fetched from the hub when missing) and kept for the rest of the process.
class KokoroVocabulary {
public:
    using Map = std::map<std::string, std::int32_t>;
    static constexpr std::uintmax_t maxFileBytes = 4u << 20;

    KokoroVocabulary();
    static KokoroVocabulary& shared();

    Result<Map> getVocabulary();
    // Reads the file again on every call; a failure keeps the earlier map.
    Status loadVocabulary();
    Status downloadVocabulary(const std::string& cacheDirectory);
    bool isLoaded() const;

    // The map of a file's bytes; also the strict checks on ids.
    static Result<Map> parse(const std::string& bytes, const AppLogger& logger);

private:
    AppLogger m_logger;
    mutable std::mutex m_mutex;
    Map m_vocabulary;
    bool m_isLoaded = false;
};

}
