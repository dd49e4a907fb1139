/*
 * Gets the segmentation and embedding models ready for the diariser, either through the download
 * cache or from two paths the caller gives. Both ways use defaultConfiguration when no
 * configuration is passed, and time the work into compilationDuration. They succeed only with both
 * models, so a returned value is never half filled.
 */
#include "DiarizerModels.h"

#include "marlowave/AppLogger.h"
#include "marlowave/DiarizerError.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/ModelNames.h"
#include "marlowave/Repo.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace marlowave {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

const std::set<std::string>& DiarizerModels::requiredModels()
{
    return ModelNames::Diarizer::requiredModels();
}

Result<DiarizerModels> DiarizerModels::downloadIfNeeded(const std::optional<std::string>& directory,
                                                        const std::optional<mlrt::ModelConfiguration>& configuration)
{
    const AppLogger logger("DiarizerModels");
    logger.info("Checking for diarizer models...");
    const auto start = std::chrono::steady_clock::now();
    // Only the parent of this folder is used below: "/a/b" makes "/a" the cache root and the name
    // "b" plays no part. With a trailing slash, "/a/b/" has "/a/b" as its parent.
    const fs::path folder = directory.value_or(defaultModelsDirectory());
    const mlrt::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    const std::vector<std::string> names(requiredModels().begin(), requiredModels().end());
    // The loader always looks in the repository's own folder inside the given folder's parent.
    const std::string cacheRoot = folder.parent_path().string();
    auto models = DownloadUtils::loadModelsWithRecovery(Repo::diarizer, names, cacheRoot, chosen);
    if (!models)
        return models.error();
    const auto segmentation = models->find(ModelNames::Diarizer::segmentationFile);
    const auto embedding = models->find(ModelNames::Diarizer::embeddingFile);
    // A successful load is still checked for both entries, since the iterators are dereferenced
    // right after.
    if (segmentation == models->end() || embedding == models->end())
        return makeDiarizerError(DiarizerError::modelDownloadFailed);
    // The clock started before the loader was called, so this time includes any download.
    return DiarizerModels{segmentation->second, embedding->second, secondsSince(start)};
}

Result<DiarizerModels> DiarizerModels::load(const std::string& segmentationPath, const std::string& embeddingPath,
                                            const std::optional<mlrt::ModelConfiguration>& configuration)
{
    AppLogger("DiarizerModels").info("Loading predownloaded models");
    const mlrt::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    const auto start = std::chrono::steady_clock::now();
    // The first failure ends the call, so the second model is not tried. The runtime's message is
    // kept and only the error kind becomes modelLoad.
    auto segmentation = mlrt::Model::load(segmentationPath, chosen);
    if (!segmentation)
        return Error{Error::Kind::modelLoad, segmentation.error().message};
    auto embedding = mlrt::Model::load(embeddingPath, chosen);
    if (!embedding)
        return Error{Error::Kind::modelLoad, embedding.error().message};
    return DiarizerModels{segmentation.value(), embedding.value(), secondsSince(start)};
}

// Ends in the repository's folder name because downloadIfNeeded strips the last part again.
std::string DiarizerModels::defaultModelsDirectory()
{
    return (fs::path(DownloadUtils::defaultModelsRoot()) / repoFolderName(Repo::diarizer)).string();
}

mlrt::ModelConfiguration DiarizerModels::defaultConfiguration()
{
    // Only the variable's presence counts, so CI=false or an empty value also selects
    // cpuAndNeuralEngine.
    const bool ci = std::getenv("CI") != nullptr;
    return mlrt::ModelConfiguration{ci ? mlrt::ComputeUnits::cpuAndNeuralEngine : mlrt::ComputeUnits::all, 0};
}

}
