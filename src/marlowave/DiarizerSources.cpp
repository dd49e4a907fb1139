/*
 * Says how the diariser's model folder is built: which checkpoint files to fetch, what to call
 * them locally, and which converter turns them into model folders. A caller asks for the
 * conversion of a variant and runs it, which brings together a source list and one of the convert
 * functions. addOfflineModels instead upgrades a folder that already exists, converting only the
 * PLDA set in a staging folder and moving the parts across under the repository's lock. Status
 * holds an optional error throughout, so an empty one means success.
 */
#include "DiarizerSources.h"

#include "Repo.h"
#include "RepoLock.h"

#include <mlrt/diarisation/DiarisationConverter.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace Converter = mlrt::DiarisationConverter;

namespace marlowave::DiarizerSources {

namespace {

const std::string segmentationRepository = "pyannote/segmentation-3.0";
const std::string embeddingRepository = "pyannote/wespeaker-voxceleb-resnet34-LM";
const std::string pldaRepository = "pyannote/speaker-diarization-community-1";

// Both checkpoints are called pytorch_model.bin at their origin, so each gets its own local name.
// convertOnline opens exactly these local names, so the two places must change together.
const std::vector<RepoConversion::Source> onlineSources{
    {segmentationRepository, "pytorch_model.bin", "segmentation.bin", true, std::nullopt},
    {embeddingRepository, "pytorch_model.bin", "embedding.bin", false, std::nullopt},
};
const std::vector<RepoConversion::Source> pldaSources{
    {pldaRepository, "plda/" + Converter::transformFile, Converter::transformFile, true, std::nullopt},
    {pldaRepository, "plda/" + Converter::pldaFile, Converter::pldaFile, true, std::nullopt},
};

// The two status types read in opposite ways: mlrt::Status is true on success, while Status is
// true when it holds an error.
Status converted(const mlrt::Status& status, const std::string& folder)
{
    if (status)
        return std::nullopt;
    return Error{Error::Kind::modelLoad, "Could not convert the diarisation models: " + status.error().message, 0, folder};
}

Status convertOnline(const std::string& work, const std::string& folder)
{
    Status result = converted(Converter::convertSegmentation((fs::path(work) / "segmentation.bin").string(), folder), folder);
    // A true result here is a failure, so the embedding network is converted only after the
    // segmentation network succeeded.
    if (!result)
        result = converted(Converter::convertEmbedding((fs::path(work) / "embedding.bin").string(), folder), folder);
    return result;
}

Status convertPlda(const std::string& work, const std::string& folder)
{
    return converted(Converter::convertPlda(work, folder), folder);
}

Status convertAll(const std::string& work, const std::string& folder)
{
    Status result = convertOnline(work, folder);
    return result ? result : convertPlda(work, folder);
}

std::vector<RepoConversion::Source> allSources()
{
    // Works on a copy, so onlineSources keeps listing only the online set.
    std::vector<RepoConversion::Source> all = onlineSources;
    all.insert(all.end(), pldaSources.begin(), pldaSources.end());
    return all;
}

// The offline-only parts, relative to the repository folder.
const std::vector<std::string>& offlineOnlyParts()
{
    static const std::vector<std::string> parts{Converter::offlineFolder + "/" + Converter::offlinePlda,
                                                Converter::pldaParameters};
    return parts;
}

// The parameter file also counts where the offline loader finds it beside the repository.
bool hasOfflineOnlyParts(const fs::path& repository)
{
    std::error_code ignored;
    const fs::path base = repository.parent_path();
    const std::string& parameters = Converter::pldaParameters;
    // Both halves must be present: the PLDA model inside the repository, and the parameter file in
    // one of three places. With the error_code overloads a path that cannot be examined counts as
    // absent instead of throwing.
    return fs::exists(repository / Converter::offlineFolder / Converter::offlinePlda, ignored) &&
           (fs::exists(repository / parameters, ignored) || fs::exists(base / parameters, ignored) ||
            fs::exists(base / Converter::offlineFolder / parameters, ignored));
}

// The converted parts replace whatever stood in their place, one rename each.
Status moveParts(const fs::path& staging, const fs::path& repository)
{
    for (const std::string& part : offlineOnlyParts()) {
        std::error_code error;
        fs::create_directories((repository / part).parent_path(), error);
        // A rename cannot replace a folder that still has contents, so the old part has to go
        // first.
        fs::remove_all(repository / part, error);
        fs::rename(staging / part, repository / part, error);
        if (error)
            return Error{Error::Kind::fileSystem, "Could not move " + part + " into " + repository.string() + ": " +
                                                      error.message(), 0, repository.string()};
    }
    return std::nullopt;
}

}

const std::vector<RepoConversion::Source>& sources()
{
    // The offline conversion covers both sets, so its list is the full one.
    return conversion("offline").sources;
}

const RepoConversion& conversion(const std::optional<std::string>& variant)
{
    // Both are function statics, so the returned reference stays valid; downloadRepoInto keeps a
    // pointer to it.
    static const RepoConversion online{onlineSources, convertOnline, "", ""};
    static const RepoConversion both{allSources(), convertAll, "", ""};
    // An absent variant compares unequal to "offline", so it gets the online set, as does a
    // variant with another name.
    return variant == std::optional<std::string>("offline") ? both : online;
}

Status addOfflineModels(const std::string& directory)
{
    const std::string name = repoFolderName(Repo::diarizer);
    const fs::path repository = fs::path(directory) / name;
    std::error_code ignored;
    if (!fs::is_directory(repository, ignored) || hasOfflineOnlyParts(repository))
        return std::nullopt;
    auto lock = RepoLock::acquire(directory, name);
    if (!lock)
        return lock.error();
    // Checked again because another holder of the lock may have replaced or completed the folder
    // since the first look.
    if (!fs::is_directory(repository, ignored) || hasOfflineOnlyParts(repository))
        return std::nullopt;
    // Staging sits beside the repository, so the moves are renames within one directory tree. Its
    // suffix keeps it apart from the ".download" folder of a full download.
    const fs::path staging = fs::path(directory) / ("." + name + ".offline");
    fs::remove_all(staging, ignored);
    static const RepoConversion plda{pldaSources, convertPlda, "", ""};
    Status failed = plda.fetchAndConvert(staging.string());
    if (!failed)
        failed = moveParts(staging, repository);
    fs::remove_all(staging, ignored);
    return failed;
}

}
