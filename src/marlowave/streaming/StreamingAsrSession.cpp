/*
 * Creates streams on a model set loaded at first need and kept for later ones. m_creating is held
 * through a whole load or stream start, m_mutex only while the models or the stream map are
 * touched, so lookups need not wait for a load. Where both are held, m_creating comes first.
 * cleanup takes only m_mutex, so it can run in the middle of a creation.
 */
#include "StreamingAsrSession.h"

#include "StreamingAsrError.h"

#include <string>
#include <vector>

namespace marlowave {

StreamingAsrSession::StreamingAsrSession(StreamingModelLoader loader, ASRConfig recognitionConfig)
    : m_logger("StreamingSession"), m_loader(std::move(loader)), m_recognitionConfig(std::move(recognitionConfig))
{
    m_logger.info("Created new StreamingAsrSession");
}

Status StreamingAsrSession::initialize()
{
    std::lock_guard creating(m_creating);
    return loadModels();
}

// The caller holds m_creating: m_mutex is free during the load, so two callers could otherwise
// both find no models and load twice. A failed load leaves the models unset, and the next call
// tries again.
Status StreamingAsrSession::loadModels()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_loadedModels) {
            m_logger.info("Models already loaded, skipping initialization");
            return std::nullopt;
        }
    }
    m_logger.info("Loading ASR models for session...");
    auto models = m_loader();
    if (!models)
        return models.error();
    std::lock_guard lock(m_mutex);
    m_loadedModels = std::move(models.value());
    m_logger.info("ASR models loaded successfully");
    return std::nullopt;
}

Result<std::shared_ptr<StreamingAsrManager>> StreamingAsrSession::createStream(AudioSource source, const StreamingAsrConfig& config)
{
    std::lock_guard creating(m_creating);
    const std::string name = audioSourceName(source);
    if (auto existing = getStream(source)) {
        // The existing manager keeps its own settings; the given config is not applied.
        m_logger.warning("Stream already exists for source: " + name + ". Returning existing stream.");
        return existing;
    }
    if (Status failed = loadModels())
        return *failed;
    std::optional<AsrModels> models;
    {
        std::lock_guard lock(m_mutex);
        models = m_loadedModels;
    }
    // A cleanup between the load and here drops the models again.
    if (!models)
        return StreamingAsrError::modelsNotLoaded();
    m_logger.info("Creating new stream for source: " + name);
    auto manager = std::make_shared<StreamingAsrManager>(config, m_recognitionConfig, m_loader);
    if (Status failed = manager->startWithModels(*models, source))
        return *failed;
    std::lock_guard lock(m_mutex);
    // Stored only once started, so a failed start leaves the source free for another try.
    m_streams[source] = manager;
    return manager;
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::getStream(AudioSource source) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_streams.find(source);
    return found == m_streams.end() ? nullptr : found->second;
}

void StreamingAsrSession::removeStream(AudioSource source)
{
    std::lock_guard lock(m_mutex);
    if (m_streams.erase(source))
        m_logger.info(std::string("Removed stream for source: ") + audioSourceName(source));
}

StreamingAsrSession::Streams StreamingAsrSession::activeStreams() const
{
    std::lock_guard lock(m_mutex);
    return m_streams;
}

void StreamingAsrSession::cleanup()
{
    m_logger.info("Cleaning up StreamingAsrSession...");
    Streams streams;
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy, so m_mutex is free while the managers are cancelled.
        streams = m_streams;
    }
    for (const auto& [source, manager] : streams) {
        manager->cancel();
        m_logger.info(std::string("Cancelled stream for source: ") + audioSourceName(source));
    }
    std::lock_guard lock(m_mutex);
    m_streams.clear();
    m_loadedModels.reset();
    m_logger.info("StreamingAsrSession cleanup complete");
}

}
