/*
 * Loads Kokoro models on demand and remembers, per variant, the model and its token capacity, plus
 * one voice width shared by all variants. A request first looks in the loaded map, then in the map
 * of downloaded models, and only then calls the downloader for what neither holds. The query
 * methods fall back on loadModelsIfNeeded when their answer is not cached, and
 * registerPreloadedModels fills the same maps without any download. One recursive mutex guards all
 * of this state. A Status that holds a value is an error; an empty one means success.
 */
#include "KokoroModelCache.h"

#include "KokoroModelDescription.h"
#include "TTSError.h"

#include <algorithm>
#include <vector>

namespace marlowave {

// An empty std::function tests false, so the default argument selects TtsModels::download.
KokoroModelCache::KokoroModelCache(Downloader downloader)
    : m_logger("com.marlowave.tts", "KokoroModelCache")
    , m_downloader(downloader ? std::move(downloader) : Downloader([](const std::set<TtsVariant>& variants) {
        return TtsModels::download(variants);
    }))
{
}

Status KokoroModelCache::loadModelsIfNeeded(const std::optional<std::set<TtsVariant>>& variants)
{
    // The mutex must be recursive: tokenLength calls model, which calls this method, each already
    // holding the lock. It stays held during the download, so a second caller waits and then finds
    // the models loaded instead of fetching them again.
    std::lock_guard lock(m_mutex);
    std::set<TtsVariant> requested = variants && !variants->empty()
        ? *variants
        : std::set<TtsVariant>(ModelNames::TTS::allVariants.begin(), ModelNames::TTS::allVariants.end());
    std::vector<TtsVariant> missing;
    for (TtsVariant variant : requested) {
        if (!m_kokoroModels.count(variant))
            missing.push_back(variant);
    }
    if (missing.empty())
        return std::nullopt;
    std::set<TtsVariant> toFetch;
    for (TtsVariant variant : missing) {
        if (!m_downloadedModels.count(variant))
            toFetch.insert(variant);
    }
    if (!toFetch.empty()) {
        Result<TtsModels> fetched = m_downloader(toFetch);
        if (!fetched)
            return fetched.error();
        // Everything the downloader returns is kept, even variants that were not asked for; a
        // later request for one of those loads it from here without a download.
        for (const auto& [variant, model] : fetched.value().kokoroModels)
            m_downloadedModels.insert_or_assign(variant, model);
    }
    for (TtsVariant variant : missing) {
        const auto found = m_downloadedModels.find(variant);
        // A successful download may still lack a requested variant. Variants handled earlier in
        // this loop stay loaded when this returns the error.
        if (found == m_downloadedModels.end())
            return TTSError::modelNotFound(ModelNames::TTS::fileName(variant));
        m_kokoroModels.insert_or_assign(variant, found->second);
        m_tokenLengthCache[variant] = KokoroModelDescription::inputTokenLength(found->second);
        m_logger.info("Loaded Kokoro " + variantLabel(variant) + " model from cache");
    }
    // Once set, the width is not read again, so models loaded later do not change it.
    if (!m_referenceDimension) {
        if (const auto reference = referenceModel())
            m_referenceDimension = KokoroModelDescription::referenceWidth(*reference);
    }
    std::vector<std::string> labels;
    for (const auto& [variant, model] : m_kokoroModels)
        labels.push_back(variantLabel(variant));
    // The map is ordered by variant value, not by label, hence the sort before joining.
    std::sort(labels.begin(), labels.end());
    std::string joined;
    for (const std::string& label : labels)
        joined += (joined.empty() ? "" : ", ") + label;
    m_logger.info("Kokoro models ready: [" + joined + "]");
    return std::nullopt;
}

Result<mlrt::Model> KokoroModelCache::model(TtsVariant variant)
{
    std::lock_guard lock(m_mutex);
    if (const auto found = m_kokoroModels.find(variant); found != m_kokoroModels.end())
        return found->second;
    if (Status status = loadModelsIfNeeded(std::set<TtsVariant>{variant}))
        return *status;
    const auto found = m_kokoroModels.find(variant);
    if (found == m_kokoroModels.end())
        return TTSError::modelNotFound(ModelNames::TTS::fileName(variant));
    return found->second;
}

Result<int> KokoroModelCache::tokenLength(TtsVariant variant)
{
    std::lock_guard lock(m_mutex);
    if (const auto found = m_tokenLengthCache.find(variant); found != m_tokenLengthCache.end())
        return found->second;
    const Result<mlrt::Model> loaded = model(variant);
    if (!loaded)
        return loaded.error();
    // When model had to load the variant, the capacity is already cached and this writes the same
    // number again.
    const int length = KokoroModelDescription::inputTokenLength(loaded.value());
    m_tokenLengthCache[variant] = length;
    return length;
}

Result<int> KokoroModelCache::referenceEmbeddingDimension()
{
    std::lock_guard lock(m_mutex);
    if (m_referenceDimension)
        return *m_referenceDimension;
    // Any model already loaded will do for the width; only with none loaded are both variants
    // requested.
    std::optional<mlrt::Model> reference = referenceModel();
    if (!reference) {
        if (Status status = loadModelsIfNeeded())
            return *status;
        reference = referenceModel();
    }
    if (!reference)
        return TTSError::modelNotFound("Kokoro reference embedding model not available");
    m_referenceDimension = KokoroModelDescription::referenceWidth(*reference);
    return *m_referenceDimension;
}

void KokoroModelCache::registerPreloadedModels(const std::map<TtsVariant, mlrt::Model>& models)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [variant, model] : models) {
        m_downloadedModels.insert_or_assign(variant, model);
        m_kokoroModels.insert_or_assign(variant, model);
        m_tokenLengthCache[variant] = KokoroModelDescription::inputTokenLength(model);
    }
    // A width found earlier wins over the models handed in here, though their maps entries above
    // are replaced.
    if (m_referenceDimension)
        return;
    if (const auto given = models.find(TtsVariant::fifteenSecond); given != models.end())
        m_referenceDimension = KokoroModelDescription::referenceWidth(given->second);
    else if (const auto reference = referenceModel())
        m_referenceDimension = KokoroModelDescription::referenceWidth(*reference);
}

// Prefers the fifteen-second model and otherwise takes the first in map order; empty when nothing
// is loaded. It takes no lock itself, so callers must hold m_mutex.
std::optional<mlrt::Model> KokoroModelCache::referenceModel() const
{
    if (const auto found = m_kokoroModels.find(TtsVariant::fifteenSecond); found != m_kokoroModels.end())
        return found->second;
    if (!m_kokoroModels.empty())
        return m_kokoroModels.begin()->second;
    return std::nullopt;
}

}
