#pragma once

#include "StreamingAsrConfig.h"
#include "StreamingAsrManager.h"
#include "StreamingModelLoader.h"

#include "marlowave/ASRConfig.h"
#include "marlowave/AppLogger.h"
#include "marlowave/AsrModels.h"
#include "marlowave/AudioSource.h"
#include "marlowave/Result.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace marlowave {

// Live recognition of several sources at once on one model set, loaded once: at most one streaming
// manager per source, each with its own batch manager and decoder state over the shared models.
// Audio and updates go straight between the caller and each manager. Any thread may call.
class StreamingAsrSession {
public:
    using Streams = std::map<AudioSource, std::shared_ptr<StreamingAsrManager>>;

    // The recognition configuration is the one every stream's batch manager decodes with; a model set
    // with another vocabulary size than the published one needs its own blank id there.
    explicit StreamingAsrSession(StreamingModelLoader loader = loadDefaultStreamingModels,
                                 ASRConfig recognitionConfig = ASRConfig::defaultConfig());

    Status initialize();
    // The source's running manager, made and started on the shared models when there is none yet.
    Result<std::shared_ptr<StreamingAsrManager>> createStream(AudioSource source, const StreamingAsrConfig& config);
    std::shared_ptr<StreamingAsrManager> getStream(AudioSource source) const;
    // Forgets the source's manager without stopping it.
    void removeStream(AudioSource source);
    Streams activeStreams() const;
    // Cancels every manager, forgets them and drops the models.
    void cleanup();

private:
    Status loadModels();

    AppLogger m_logger;
    const StreamingModelLoader m_loader;
    const ASRConfig m_recognitionConfig;
    // Loading and creating one at a time, so a source never gets two managers and the models load once.
    std::mutex m_creating;
    mutable std::mutex m_mutex;
    std::optional<AsrModels> m_loadedModels;
    Streams m_streams;
};

}
