#pragma once

#include "AsrModelVersion.h"
#include "DownloadUtils.h"
#include "Result.h"

#include <mlrt/Model.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace marlowave {

// The Parakeet model set of one version: preprocessor, encoder, decoder and joint networks with the
// vocabulary. On this system a version's folder is made from the file the whisper.cpp project publishes,
// converted locally; v2 has no such file and its download fails saying so.
struct AsrModels {
    mlrt::Model preprocessor;
    mlrt::Model encoder;
    mlrt::Model decoder;
    mlrt::Model joint;
    mlrt::ModelConfiguration configuration;
    std::map<int64_t, std::string> vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // Where the set's work runs, for a job's page: the encoder's device, or the processor and why once a
    // model's device failed.
    std::string device() const;

    // Every operation that takes a folder works on the version's folder beside it (inside its parent).
    static Result<AsrModels> load(const std::string& directory, const std::optional<mlrt::ModelConfiguration>& configuration,
                                  AsrModelVersion version);
    // Reads the set in exactly this folder, whatever its name: nothing is downloaded, converted or removed,
    // and a folder that lacks a piece is reported as such.
    static Result<AsrModels> loadFolder(const std::string& folder, const std::optional<mlrt::ModelConfiguration>& configuration,
                                        AsrModelVersion version);
    static Result<std::string> download(const std::optional<std::string>& directory, bool force, AsrModelVersion version);
    static Result<AsrModels> downloadAndLoad(const std::optional<std::string>& directory,
                                             const std::optional<mlrt::ModelConfiguration>& configuration,
                                             AsrModelVersion version);
    static Result<AsrModels> loadFromCache(const std::optional<mlrt::ModelConfiguration>& configuration, AsrModelVersion version);
    static Result<AsrModels> loadDefaultVersion(const std::optional<std::string>& directory,
                                                const std::optional<mlrt::ModelConfiguration>& configuration);
    static Result<AsrModels> loadWithANEOptimization(const std::optional<std::string>& directory);

    static bool modelsExist(const std::string& directory, AsrModelVersion version);
    static bool modelsExist(const std::string& directory);
    static std::optional<AsrModelVersion> detectVersion(const std::string& directory);
    static std::string defaultCacheDirectory(AsrModelVersion version = AsrModelVersion::v3);
    static mlrt::ModelConfiguration defaultConfiguration();
    // Low-precision accumulation has no meaning on the CPU backend, so the flag changes nothing here;
    // a "CI" variable in the environment selects the CPU alone.
    static mlrt::ModelConfiguration optimizedConfiguration(bool allowLowPrecisionAccumulation);
    static Result<std::map<int64_t, std::string>> loadVocabulary(const std::string& directory, AsrModelVersion version);

    static const AppLogger& logger();
};

}
