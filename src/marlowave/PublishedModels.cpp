#include "PublishedModels.h"

#include "DownloadUtils.h"

#include <mlrt/ModelConverters.h>

#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {

namespace {

// The digests of the published files are not pinned yet (this table was written without access to the
// hub); until they are, a transfer is checked against the converter's own validation of the file.
const std::array<PublishedModel, 3> table{{
    {Repo::parakeet, "ggml-org/parakeet-GGUF", "ggml-parakeet-tdt-0.6b-v3-f16.bin", std::nullopt, "parakeet",
     "Parakeet TDT 0.6B v3, converted on this machine from the whisper.cpp project's f16 ggml file "
     "ggml-parakeet-tdt-0.6b-v3-f16.bin (ggml-org/parakeet-GGUF).\n",
     ""},
    {Repo::parakeetV2, "", "", std::nullopt, "", "",
     "Parakeet TDT 0.6B v2 is published only as a PyTorch checkpoint, which this system cannot convert; use v3"},
    {Repo::vad, "ggml-org/whisper-vad", "ggml-silero-v6.2.0.bin", std::nullopt, "silero-vad",
     "silero-vad-unified-256ms-v6.0.0.mlmodelc holds Silero VAD v6.2.0 weights (not v6.0.0, as its name says), "
     "converted on this machine from the whisper.cpp project's ggml file ggml-silero-v6.2.0.bin "
     "(ggml-org/whisper-vad). A 256 ms chunk's probability is the largest of its eight 32 ms windows.\n",
     ""},
}};

Error conversionFailed(const std::string& file, const std::string& message)
{
    return Error{Error::Kind::fileReadCorruptFile, "Could not convert " + file + ": " + message, 0, file};
}

}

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
    auto convert = [converterName, file](const std::string& work, const std::string& folder) -> Status {
        const mlrt::ModelConverter* converter = mlrt::findModelConverter(converterName);
        if (!converter)
            return conversionFailed(file, "no converter \"" + converterName + "\"");
        const mlrt::Status converted = converter->convert((fs::path(work) / file).string(), folder);
        if (!converted)
            return conversionFailed(file, converted.error().message);
        return std::nullopt;
    };
    return RepoConversion{{{model.hubRepository, model.fileName, model.fileName, false, model.sha256}}, convert, model.readme,
                          model.unavailableReason};
}

Result<DownloadUtils::ModelMap> PublishedModels::loadModels(const PublishedModel& model, const std::vector<std::string>& modelNames,
                                                            const std::string& directory, mlrt::ComputeUnits computeUnits)
{
    const RepoConversion made = conversion(model);
    return DownloadUtils::loadModels(model.repo, modelNames, directory, computeUnits, std::nullopt, &made);
}

}
