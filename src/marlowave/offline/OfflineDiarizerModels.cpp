/*
 * Loads the four offline diarisation models and the PLDA variances, either through the downloader
 * or from a repository folder already on disk. Both loaders put three models on all compute units
 * and the filter-bank model on the CPU, then read the variances through the same parser. The first
 * failing step ends a load, so a caller gets a complete set or an error. The variances come from
 * JSON holding base64 text, which is unpacked into 32-bit floats and widened to double.
 */
#include "OfflineDiarizerModels.h"

#include "Base64.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/FormattedNumber.h"
#include "marlowave/ModelNames.h"
#include "marlowave/SystemInfo.h"
#include "marlowave/tts/CappedFile.h"

#include <mlrt/RegularFile.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace marlowave {

namespace {

namespace fs = std::filesystem;
using Names = ModelNames::OfflineDiarizer;

const AppLogger& modelsLogger()
{
    static const AppLogger logger("OfflineDiarizerModels");
    return logger;
}

OfflineDiarizationError processingFailed(std::string message)
{
    return {OfflineDiarizationError::Case::processingFailed, std::move(message)};
}

// One call covers one choice of compute units, so load calls this twice. The downloader's error is
// passed on as it is, which lets a caller still inspect its kind.
OfflineResult<DownloadUtils::ModelMap> loadSet(const std::vector<std::string>& names, const std::string& folder,
                                               mlrt::ComputeUnits units)
{
    auto loaded = DownloadUtils::loadModelsWithRecovery(Repo::diarizer, names, folder, units, "offline");
    if (!loaded)
        return loaded.error();
    return loaded.value();
}

}

std::string OfflineDiarizerModels::defaultModelsDirectory()
{
    return DownloadUtils::defaultModelsRoot();
}

// A load has three parts in a fixed order: the three models for all compute units, the CPU model,
// then the variances. The clock starts before the first part and stops after the last, so the
// logged duration covers them all.
OfflineResult<OfflineDiarizerModels> OfflineDiarizerModels::load(const std::optional<std::string>& directory)
{
    const std::string folder = directory.value_or(defaultModelsDirectory());
    modelsLogger().info("Loading offline diarization models from " + folder);
    const auto start = std::chrono::steady_clock::now();
    SystemInfo::logHostEnvironmentOnce(DownloadUtils::logger());
    auto main = loadSet({Names::segmentationPath, Names::embeddingPath, Names::pldaRhoPath}, folder, mlrt::ComputeUnits::all);
    if (!main)
        return main.failure();
    // The maps are keyed by path, while the error names the model by its shorter name. Checking
    // each key here is what lets the at() calls at the end succeed without throwing.
    for (const auto& [path, name] : {std::pair{Names::segmentationPath, Names::segmentation},
                                     std::pair{Names::embeddingPath, Names::embedding},
                                     std::pair{Names::pldaRhoPath, Names::pldaRho}}) {
        if (!main->count(path))
            return OfflineDiarizationError{OfflineDiarizationError::Case::modelNotLoaded, name};
    }
    // The filter bank needs a set of its own because compute units apply to a whole loadSet call.
    auto fbank = loadSet({Names::fbankPath}, folder, mlrt::ComputeUnits::cpuOnly);
    if (!fbank)
        return fbank.failure();
    if (!fbank->count(Names::fbankPath))
        return OfflineDiarizationError{OfflineDiarizationError::Case::modelNotLoaded, Names::fbank};
    auto psi = loadPLDAPsi(folder);
    if (!psi)
        return psi.failure();
    const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    modelsLogger().info("Offline diarization models ready (compile: " + formattedNumber("%.3f", duration) +
                        "s, computeUnits: segmentation/embedding/plda=.all, fbank=.cpuOnly)");
    return OfflineDiarizerModels{main->at(Names::segmentationPath), fbank->at(Names::fbankPath),
                                 main->at(Names::embeddingPath), main->at(Names::pldaRhoPath), std::move(psi.value()),
                                 duration};
}

// Loads each model directly by its path under the repository, with no recovery step: the first one
// that fails ends the call with an error carrying its full path.
OfflineResult<OfflineDiarizerModels> OfflineDiarizerModels::loadLocal(const std::string& repository)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<mlrt::Model> models;
    // The order of this list is a contract with the return below, which picks the models by
    // position: 0 segmentation, 1 filter bank, 2 embedding, 3 PLDA. Reordering one without the
    // other would swap models silently, since all have the same type.
    for (const auto& [path, units] : {std::pair{Names::segmentationPath, mlrt::ComputeUnits::all},
                                      std::pair{Names::fbankPath, mlrt::ComputeUnits::cpuOnly},
                                      std::pair{Names::embeddingPath, mlrt::ComputeUnits::all},
                                      std::pair{Names::pldaRhoPath, mlrt::ComputeUnits::all}}) {
        auto model = mlrt::Model::load((fs::path(repository) / path).string(), mlrt::ModelConfiguration{units, 0});
        if (!model)
            return Error{Error::Kind::modelLoad, model.error().message, 0, (fs::path(repository) / path).string()};
        models.push_back(model.value());
    }
    auto psi = loadPLDAPsi(repository);
    if (!psi)
        return psi.failure();
    const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return OfflineDiarizerModels{models[0], models[1], models[2], models[3], std::move(psi.value()), duration};
}

OfflineResult<std::vector<double>> OfflineDiarizerModels::loadPLDAPsi(const std::string& folder)
{
    const std::string repository = repoFolderName(Repo::diarizer);
    std::optional<fs::path> found;
    // Three places are tried because the callers pass different folders: load gives the models
    // root, loadLocal the repository itself. The first hit wins.
    for (const fs::path& candidate : {fs::path(folder) / pldaParametersFile, fs::path(folder) / repository / pldaParametersFile,
                                      fs::path(folder) / Names::subdirectory / pldaParametersFile}) {
        // With an error code, exists reports an unreadable candidate as absent instead of
        // throwing, and the search moves on.
        std::error_code ignored;
        if (fs::exists(candidate, ignored)) {
            found = candidate;
            break;
        }
    }
    if (!found)
        return processingFailed("PLDA parameters file not found in " + folder);
    // The read is capped, so an oversized file is not pulled into memory whole.
    const Result<std::string> text = CappedFile::read(found->string(), mlrt::RegularFile::maxModelTextBytes);
    if (!text)
        return text.error();
    // Exceptions are switched off here; malformed text yields a discarded value, which is tested
    // next.
    const nlohmann::json parsed = nlohmann::json::parse(text.value(), nullptr, false);
    if (parsed.is_discarded())
        return Error{Error::Kind::decoding, "The PLDA parameters in " + found->string() + " are not valid JSON", 0,
                     found->string()};
    // Walks tensors, psi and data_base64 one level at a time. A missing key or wrong type gives a
    // null pointer that carries through to the end, and contains comes before each lookup because
    // indexing a const JSON object needs an existing key.
    const auto* tensors = parsed.is_object() && parsed.contains("tensors") ? &parsed["tensors"] : nullptr;
    const auto* psi = tensors && tensors->is_object() && tensors->contains("psi") ? &(*tensors)["psi"] : nullptr;
    const auto* data = psi && psi->is_object() && psi->contains("data_base64") ? &(*psi)["data_base64"] : nullptr;
    const auto bytes = data && data->is_string() ? decodeBase64(data->get<std::string>()) : std::nullopt;
    if (!bytes)
        return processingFailed("Failed to decode PLDA psi parameters");
    // Fewer than four bytes hold no complete float. Refusing them keeps the returned list from
    // being empty.
    if (bytes->size() < 4)
        return processingFailed("PLDA psi tensor is empty");
    std::vector<double> values;
    // Only whole groups of four are read: 10 bytes give two values, from offsets 0 and 4.
    for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) {
        // The bytes are joined lowest first whatever the host's byte order. For example 00 00 80
        // 3F becomes 0x3F800000, which is 1.0 as a float.
        const std::uint32_t bits = std::uint32_t((*bytes)[i]) | std::uint32_t((*bytes)[i + 1]) << 8 |
                                   std::uint32_t((*bytes)[i + 2]) << 16 | std::uint32_t((*bytes)[i + 3]) << 24;
        float value = 0;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules a
        // pointer cast would.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    return values;
}

}
