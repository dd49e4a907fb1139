/*
 * Asks the downloader for the lexicon file and reduces its result to a status, logging a failure
 * before handing it back.
 */
#include "LexiconAssetManager.h"

#include "LexiconCache.h"
#include "TtsResourceDownloader.h"

namespace marlowave {

LexiconAssetManager::LexiconAssetManager() : m_logger("com.marlowave.tts", "LexiconAssetManager") {}

Status LexiconAssetManager::ensureCoreAssets()
{
    // Held through the whole download, so a second caller waits.
    std::lock_guard lock(m_mutex);
    const Result<std::string> file = TtsResourceDownloader::ensureLexiconFile(LexiconCache::fileName);
    if (file)
        return std::nullopt;
    m_logger.warning("Failed to download lexicon cache: " + file.error().message);
    return file.error();
}

}
