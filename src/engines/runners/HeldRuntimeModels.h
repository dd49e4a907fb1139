#pragma once

#include "marlowave/AsrModels.h"
#include "sottovox/Sottovox.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// The runtime's models a run has loaded, each once, for every file of the run. The models serve predictions
// from several threads at once, so files side by side share them and keep only their decoding state apart:
// a Sottovox file gets an engine of its own over the held one's models, a Parakeet file a manager of its own
// over the held model set.
class HeldRuntimeModels {
public:
    explicit HeldRuntimeModels(int threadsPerFile) : m_threadsPerFile(threadsPerFile) {}

    // Threads of one file's predictions; 0 leaves the models their own count.
    int threadsPerFile() const { return m_threadsPerFile; }
    // An engine over the models of the configuration's folder, which the first call loads.
    sottovox::Result<std::shared_ptr<sottovox::Sottovox>, sottovox::WhisperError> sottovox(
        const sottovox::SottovoxConfig& config);
    // The version's set with these compute units, which the first call loads.
    marlowave::Result<marlowave::AsrModels> parakeet(marlowave::AsrModelVersion version,
                                                     const mlrt::ModelConfiguration& configuration);

private:
    const int m_threadsPerFile;
    // Held while a model loads, so files that start together wait for the one load.
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<sottovox::Sottovox>> m_sottovox;
    std::map<std::string, marlowave::AsrModels> m_parakeet;
};
