/*
 * Looks up where a repository's published file comes from and packages it as a recipe for fetching
 * and converting it. One mutable table is the shared state: find hands out pointers into its rows,
 * repin rewrites a row in place, and conversion copies a row into a RepoConversion. loadModels
 * builds that recipe and passes it to DownloadUtils, which gets the model map.
 */
#include "PublishedModels.h"

#include "DownloadUtils.h"

#include <mlrt/ModelConverters.h>

#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {

namespace {

// The published files, pinned: a later upload to their repositories cannot change what a user gets.
std::array<PublishedModel, 3> table{{
    {Repo::parakeet, "ggml-org/parakeet-GGUF", "ggml-parakeet-tdt-0.6b-v3-f16.bin",
     "833bffc9513b2cae867ee9e51633cfd11e4d51aaa5597c8ac02159385a2b426f", 1'255'897'319,
     "35156454d1a39de06863303dd209fd2bed6ee079", "parakeet",
     "Parakeet TDT 0.6B v3, converted on this machine from the whisper.cpp project's f16 ggml file "
     "ggml-parakeet-tdt-0.6b-v3-f16.bin (ggml-org/parakeet-GGUF).\n",
     ""},
    {Repo::parakeetV2, "", "", std::nullopt, std::nullopt, "", "", "",
     "Parakeet TDT 0.6B v2 is published only as a PyTorch checkpoint, which this system cannot convert; use v3"},
    {Repo::vad, "ggml-org/whisper-vad", "ggml-silero-v6.2.0.bin",
     "2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987", 885'098, "main", "silero-vad",
     "silero-vad-unified-256ms-v6.0.0.mlmodelc holds Silero VAD v6.2.0 weights (not v6.0.0, as its name says), "
     "converted on this machine from the whisper.cpp project's ggml file ggml-silero-v6.2.0.bin "
     "(ggml-org/whisper-vad). A 256 ms chunk's probability is the largest of its eight 32 ms windows.\n",
     ""},
}};

// Names the source file both in the message and in the error's last field, for a missing converter
// as well as a failed one.
Error conversionFailed(const std::string& file, const std::string& message)
{
    return Error{Error::Kind::fileReadCorruptFile, "Could not convert " + file + ": " + message, 0, file};
}

}

// Changes the row in place, so a pointer obtained earlier from find sees the new values. A
// repository without a row is silently left alone.
void PublishedModels::repin(Repo repo, std::string revision, std::optional<std::string> sha256, std::optional<std::int64_t> size)
{
    for (PublishedModel& model : table) {
        if (model.repo == repo) {
            // The arguments are moved from at the first match, which relies on the table holding
            // one row per repository: a second match would receive emptied strings.
            model.revision = std::move(revision);
            model.sha256 = std::move(sha256);
            model.size = size;
        }
    }
}

// The pointer leads into the static table and stays valid for the life of the program. The
// diarizer and kokoro repositories have no row and give null.
const PublishedModel* PublishedModels::find(Repo repo)
{
    for (const PublishedModel& model : table)
        if (model.repo == repo)
            return &model;
    return nullptr;
}

RepoConversion PublishedModels::conversion(const PublishedModel& model)
{
    const std::string converterName = model.converter;
    const std::string file = model.fileName;
    // Captures copies of the two strings, not the row, so the callable stays usable and unchanged
    // if the row is repinned afterwards.
    auto convert = [converterName, file](const std::string& work, const std::string& folder) -> Status {
        // The converter is looked up when the callable runs, which is after the fetch, so an
        // unknown name surfaces only then.
        const mlrt::ModelConverter* converter = mlrt::findModelConverter(converterName);
        if (!converter)
            return conversionFailed(file, "no converter \"" + converterName + "\"");
        const mlrt::Status converted = converter->convert((fs::path(work) / file).string(), folder);
        // The runtime's status is true on success, while this program's Status is empty on
        // success.
        if (!converted)
            return conversionFailed(file, converted.error().message);
        return std::nullopt;
    };
    // The local name equals the published name because the callable above looks for that name in
    // the work folder.
    RepoConversion::Source source{model.hubRepository, model.fileName, model.fileName, false, model.sha256, model.size,
                                  model.revision};
    return RepoConversion{{source}, convert, model.readme, model.unavailableReason};
}

Result<DownloadUtils::ModelMap> PublishedModels::loadModels(const PublishedModel& model, const std::vector<std::string>& modelNames,
                                                            const std::string& directory,
                                                            const mlrt::ModelConfiguration& configuration)
{
    const RepoConversion made = conversion(model);
    // The recipe is passed by address and lives on this stack frame, so it must not be kept beyond
    // the call.
    return DownloadUtils::loadModels(model.repo, modelNames, directory, configuration, std::nullopt, &made);
}

}
