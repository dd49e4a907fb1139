/*
 * Puts the lexicon and voice files into the Kokoro cache folder, making only what is not there
 * yet. Both ensure functions create their folder, look for the file, and turn to KokoroSources
 * only when it is absent. Voice data passes through memory and is written here, while the lexicon
 * is written by makeLexicon itself.
 */
#include "TtsResourceDownloader.h"

#include "KokoroSources.h"
#include "TTSError.h"
#include "TtsConstants.h"
#include "TtsModels.h"
#include "marlowave/AssetDownloader.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// Creates the whole chain of folders; one that already exists is no error.
Result<fs::path> folderBelowCache(const std::string& relative)
{
    const Result<std::string> cache = TtsModels::cacheDirectoryURL();
    if (!cache)
        return cache.error();
    const fs::path folder = fs::path(cache.value()) / relative;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + folder.string() + ": " + error.message(), 0, folder.string()};
    return folder;
}

}

const AppLogger& TtsResourceDownloader::logger()
{
    static const AppLogger instance("TtsResourceDownloader");
    return instance;
}

Error TtsResourceDownloader::invalidVoiceId(const std::string& voice)
{
    return TTSError::processingFailed("Invalid voice id '" + voice + "': only letters, digits, '_' and '-', 1 to 64 of them");
}

// The name must be a file that makeLexicon produces, since only the folder is handed over and the
// returned path is built from the name.
Result<std::string> TtsResourceDownloader::ensureLexiconFile(const std::string& name)
{
    const Result<fs::path> folder = folderBelowCache("Models/kokoro");
    if (!folder)
        return folder.error();
    const fs::path local = folder.value() / name;
    std::error_code error;
    if (fs::exists(local, error))
        return local.string();
    if (Status failed = KokoroSources::makeLexicon(folder.value().string()))
        return TTSError::modelNotFound("Failed to make " + name + ": " + failed->message);
    return local.string();
}

Status TtsResourceDownloader::ensureVoiceEmbedding(const std::string& voice)
{
    if (!TtsConstants::isValidVoiceId(voice))
        return invalidVoiceId(voice);
    const Result<fs::path> folder = folderBelowCache("Models/kokoro/voices");
    if (!folder)
        return folder.error();
    const fs::path local = folder.value() / (voice + ".json");
    std::error_code error;
    // Presence is enough: the content is not read, so a file at this path is taken as complete.
    if (fs::exists(local, error))
        return std::nullopt;
    const Result<std::string> bytes = fetchVoiceEmbeddingData(voice);
    if (!bytes)
        return bytes.error();
    // The atomic write matters because of the check above: a half-written file would be accepted
    // on every later call.
    if (Status status = AssetDownloader::writeDataAtomically(bytes.value(), local.string()))
        return status;
    logger().info("Voice embedding cached: " + voice);
    return std::nullopt;
}

// Returns the JSON without storing it. The id is checked again because this function can be called
// without ensureVoiceEmbedding.
Result<std::string> TtsResourceDownloader::fetchVoiceEmbeddingData(const std::string& voice)
{
    if (!TtsConstants::isValidVoiceId(voice))
        return invalidVoiceId(voice);
    const Result<std::string> json = KokoroSources::voiceJson(voice);
    if (!json)
        return TTSError::modelNotFound("Voice embedding unavailable for " + voice + ": " + json.error().message);
    logger().info("Converted voice pack for " + voice);
    return json.value();
}

}
