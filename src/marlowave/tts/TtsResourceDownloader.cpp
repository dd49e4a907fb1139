#include "TtsResourceDownloader.h"

#include "TTSError.h"
#include "TtsConstants.h"
#include "TtsModels.h"
#include "marlowave/AssetDownloader.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/ModelRegistry.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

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

Result<std::string> TtsResourceDownloader::ensureLexiconFile(const std::string& name)
{
    const Result<fs::path> folder = folderBelowCache("Models/kokoro");
    if (!folder)
        return folder.error();
    const fs::path local = folder.value() / name;
    std::error_code error;
    if (fs::exists(local, error))
        return local.string();
    const Result<std::string> remote = ModelRegistry::resolveModelURL(TtsConstants::repository, name);
    if (!remote)
        return remote.error();
    const AssetDownloader::Descriptor descriptor{name, remote.value(), local.string(), true, AssetDownloader::TransferMode::data};
    const Result<std::string> stored = AssetDownloader::ensureAsset(descriptor, DownloadUtils::sharedSession(), logger());
    if (!stored)
        return TTSError::modelNotFound("Failed to download " + name + ": " + stored.error().message);
    return stored.value();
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
    if (fs::exists(local, error))
        return std::nullopt;
    const Result<std::string> bytes = fetchVoiceEmbeddingData(voice);
    if (!bytes)
        return bytes.error();
    if (Status status = AssetDownloader::writeDataAtomically(bytes.value(), local.string()))
        return status;
    logger().info("Voice embedding cached: " + voice);
    return std::nullopt;
}

Result<std::string> TtsResourceDownloader::fetchVoiceEmbeddingData(const std::string& voice)
{
    if (!TtsConstants::isValidVoiceId(voice))
        return invalidVoiceId(voice);
    // The id's characters need no escaping in a URL, so the checked id is its own percent-encoding.
    const Result<std::string> remote = ModelRegistry::resolveModelURL(TtsConstants::repository, "voices/" + voice + ".json");
    if (!remote)
        return remote.error();
    const std::string description = voice + " voice embedding JSON";
    logger().debug("Fetching " + description + " from " + remote.value());
    const Result<HttpResponse> response = DownloadUtils::sharedSession().get(remote.value(), {}, AssetDownloader::timeoutSeconds);
    if (!response)
        return TTSError::modelNotFound("Voice embedding JSON unavailable for " + voice + ": " + response.error().message);
    const long status = response.value().statusCode;
    if (status < 200 || status > 299) {
        return TTSError::modelNotFound("Voice embedding JSON unavailable for " + voice + ": Unexpected response (status "
                                       + std::to_string(status) + ") while downloading " + description);
    }
    if (response.value().body.size() > maxVoiceBytes) {
        return TTSError::modelNotFound("Voice embedding JSON unavailable for " + voice + ": the file is larger than "
                                       + std::to_string(maxVoiceBytes) + " bytes");
    }
    logger().info("Downloaded voice embedding JSON for " + voice);
    return response.value().body;
}

}
