/*
 * Loads the token-to-id map from a JSON file into one shared object and hands out copies of it.
 * getVocabulary returns the kept map or first runs loadVocabulary, which has the file made through
 * KokoroSources when it is missing, parses it and stores the outcome. The mutex guards just the
 * map and the loaded flag and is not held during file or network work, so two early callers may
 * both load.
 */
#include "KokoroVocabulary.h"

#include "CappedFile.h"
#include "KokoroSources.h"
#include "TTSError.h"
#include "TtsModels.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

const char* const fileName = "vocab_index.json";

// Ids index the model's embedding table, so negative ids and ids past 32 bits are refused.
std::optional<std::int32_t> checkedId(double value)
{
    // NaN must go first: it compares false with both bounds below, and converting it to an integer
    // is undefined.
    if (!std::isfinite(value))
        return std::nullopt;
    // Fractions are cut towards zero, so 12.9 becomes 12 and -0.5 becomes 0, while -1 is refused.
    const double truncated = std::trunc(value);
    if (truncated < 0 || truncated > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(truncated);
}

std::optional<std::int32_t> idOf(const nlohmann::json& value)
{
    // Tested before the signed case because is_number_integer is true for unsigned values too, and
    // one past the signed 64-bit range would be misread there. 2147483647 is accepted, 2147483648
    // is not.
    if (value.is_number_unsigned()) {
        const std::uint64_t id = value.get<std::uint64_t>();
        return id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            ? std::optional<std::int32_t>(static_cast<std::int32_t>(id))
            : std::nullopt;
    }
    if (value.is_number_integer())
        return checkedId(static_cast<double>(value.get<std::int64_t>()));
    // The caller must have made sure that the value is a number; get throws for other types.
    return checkedId(value.get<double>());
}

Error outOfRange(const std::string& token)
{
    return TTSError::processingFailed("Kokoro vocabulary id out of range for '" + token + "'");
}

}

KokoroVocabulary::KokoroVocabulary() : m_logger("com.marlowave.tts", "KokoroVocabulary") {}

KokoroVocabulary& KokoroVocabulary::shared()
{
    static KokoroVocabulary instance;
    return instance;
}

bool KokoroVocabulary::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_isLoaded;
}

Result<KokoroVocabulary::Map> KokoroVocabulary::getVocabulary()
{
    {
        // The inner block releases the lock before loadVocabulary, which takes the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        if (m_isLoaded)
            return m_vocabulary;
    }
    if (Status status = loadVocabulary())
        return *status;
    std::lock_guard lock(m_mutex);
    return m_vocabulary;
}

Status KokoroVocabulary::loadVocabulary()
{
    const Result<std::string> cache = TtsModels::cacheDirectoryURL();
    if (!cache)
        return cache.error();
    const std::string path = (fs::path(cache.value()) / "Models/kokoro" / fileName).string();
    std::error_code error;
    // A failed lookup also returns false, so it leads to the download as a missing file does.
    if (!fs::exists(path, error)) {
        m_logger.info("Vocabulary file not found in cache, downloading...");
        if (Status status = downloadVocabulary(cache.value()))
            return status;
    }
    const Result<std::string> bytes = CappedFile::read(path, maxFileBytes);
    if (!bytes) {
        m_logger.error("Failed to read vocabulary at " + path + ": " + bytes.error().message);
        return TTSError::processingFailed("Failed to read Kokoro vocabulary: " + bytes.error().message);
    }
    // Parsed into a local first, so a bad file returns before the shared map is touched and the
    // lock is held just for the move.
    Result<Map> parsed = parse(bytes.value(), m_logger);
    if (!parsed)
        return parsed.error();
    std::lock_guard lock(m_mutex);
    m_vocabulary = std::move(parsed.value());
    m_isLoaded = true;
    return std::nullopt;
}

Result<KokoroVocabulary::Map> KokoroVocabulary::parse(const std::string& bytes, const AppLogger& logger)
{
    // The last argument turns exceptions off; broken JSON comes back as a discarded value.
    const nlohmann::json root = nlohmann::json::parse(bytes, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        logger.error("Unexpected vocabulary JSON structure");
        return TTSError::processingFailed("Unexpected Kokoro vocabulary format");
    }
    const auto vocab = root.find("vocab");
    if (vocab == root.end() || !vocab->is_object()) {
        logger.error("Missing 'vocab' key in vocabulary JSON");
        return TTSError::processingFailed("Missing 'vocab' key in Kokoro vocabulary");
    }
    // Affects nothing but the wording of the log line below.
    bool allIntegers = true;
    for (const auto& [token, value] : vocab->items())
        allIntegers = allIntegers && value.is_number_integer();
    Map map;
    for (const auto& [token, value] : vocab->items()) {
        // Entries that are not numbers are skipped, while a number out of range fails the whole
        // file. {"a": 1, "b": "x", "c": 2.0} gives two entries and is logged as a generic map.
        if (!value.is_number())
            continue;
        const std::optional<std::int32_t> id = idOf(value);
        if (!id)
            return outOfRange(token);
        map[token] = *id;
    }
    logger.info("Loaded " + std::to_string(map.size()) + " vocabulary entries from " + (allIntegers ? "integer map" : "generic map"));
    return map;
}

Status KokoroVocabulary::downloadVocabulary(const std::string& cacheDirectory)
{
    // Must stay the same subfolder that loadVocabulary reads from, since the path is built
    // separately in both.
    const fs::path folder = fs::path(cacheDirectory) / "Models/kokoro";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + folder.string() + ": " + error.message(), 0, folder.string()};
    if (Status failed = KokoroSources::makeVocabulary(folder.string())) {
        m_logger.error("Failed to download vocabulary: " + failed->message);
        return TTSError::downloadFailed("Failed to obtain Kokoro vocabulary: " + failed->message);
    }
    return std::nullopt;
}

}
