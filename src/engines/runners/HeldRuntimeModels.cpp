/*
 * Loads speech models once per distinct configuration and hands later callers the ones already
 * held. Each method turns the settings that matter into a text key, looks it up under a shared
 * mutex and loads on a miss. The lock is held while loading, so simultaneous requests for one key
 * load it once, and requests for other keys wait too.
 */
#include "engines/runners/HeldRuntimeModels.h"

namespace {

std::string unitsKey(mlrt::ComputeUnits units)
{
    return std::to_string(int(units));
}

std::string sottovoxKey(const sottovox::SottovoxConfig& config)
{
    // Missing compute options count as the defaults, and a missing model or folder as empty text.
    // Configurations that differ only in other fields share one entry.
    const sottovox::ModelComputeOptions units = config.computeOptions.value_or(sottovox::ModelComputeOptions{});
    return config.model.value_or("") + '\n' + config.modelFolder.value_or("") + '\n' + unitsKey(units.melCompute) + ' '
           + unitsKey(units.audioEncoderCompute) + ' ' + unitsKey(units.textDecoderCompute) + ' '
           + unitsKey(units.prefillCompute);
}

} // namespace

sottovox::Result<std::shared_ptr<sottovox::Sottovox>, sottovox::WhisperError> HeldRuntimeModels::sottovox(
    const sottovox::SottovoxConfig& config)
{
    std::lock_guard lock(m_mutex);
    // A new key inserts a null pointer; if creation fails it stays null, and the next call tries
    // again.
    std::shared_ptr<sottovox::Sottovox>& held = m_sottovox[sottovoxKey(config)];
    if (!held) {
        auto created = sottovox::Sottovox::create(config);
        if (!created)
            return created.error();
        held = created.value();
    }
    return held->sharingModels();
}

marlowave::Result<marlowave::AsrModels> HeldRuntimeModels::parakeet(marlowave::AsrModelVersion version,
                                                                    const mlrt::ModelConfiguration& configuration)
{
    std::lock_guard lock(m_mutex);
    // The spaces keep numbers apart: 1, 2, 34 and 1, 23, 4 give different keys.
    const std::string key = std::to_string(int(version)) + ' ' + unitsKey(configuration.computeUnits) + ' '
                            + std::to_string(configuration.threadCount);
    if (const auto found = m_parakeet.find(key); found != m_parakeet.end())
        return found->second;
    // A failed download or load stores nothing, so a later call starts over.
    auto folder = marlowave::AsrModels::download(std::nullopt, false, version);
    if (!folder)
        return folder.error();
    auto loaded = marlowave::AsrModels::load(folder.value(), configuration, version);
    if (!loaded)
        return loaded.error();
    m_parakeet.emplace(key, loaded.value());
    return loaded.value();
}
