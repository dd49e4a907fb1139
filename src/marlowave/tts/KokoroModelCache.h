#pragma once

#include "TtsModels.h"
#include "marlowave/AppLogger.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace marlowave {

// The loaded Kokoro models of one manager with each model's token capacity and the voice width.
// Models are loaded lazily through the downloader, or handed in.
class KokoroModelCache {
public:
    using Downloader = std::function<Result<TtsModels>(const std::set<TtsVariant>&)>;

    explicit KokoroModelCache(Downloader downloader = {});

    // Absent or empty means both variants.
    Status loadModelsIfNeeded(const std::optional<std::set<TtsVariant>>& variants = std::nullopt);
    Result<mlrt::Model> model(TtsVariant variant);
    Result<int> tokenLength(TtsVariant variant);
    Result<int> referenceEmbeddingDimension();
    void registerPreloadedModels(const std::map<TtsVariant, mlrt::Model>& models);

private:
    std::optional<mlrt::Model> referenceModel() const;

    AppLogger m_logger;
    Downloader m_downloader;
    std::recursive_mutex m_mutex;
    std::map<TtsVariant, mlrt::Model> m_kokoroModels;
    std::map<TtsVariant, int> m_tokenLengthCache;
    std::map<TtsVariant, mlrt::Model> m_downloadedModels;
    std::optional<int> m_referenceDimension;
};

}
