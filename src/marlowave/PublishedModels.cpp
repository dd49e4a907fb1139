#include "PublishedModels.h"

#include "DownloadUtils.h"
#include "ModelRegistry.h"
#include "RepoLock.h"
#include "Sha256.h"
#include "SystemInfo.h"

#include <mlrt/ModelConverters.h>

#include <array>
#include <filesystem>
#include <fstream>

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

Status PublishedModels::fetchAndConvert(const PublishedModel& model, const std::string& folder)
{
    if (!model.unavailableReason.empty())
        return Error{Error::Kind::fileNoSuchFile, model.unavailableReason};
    auto url = ModelRegistry::resolveModelURL(model.hubRepository, model.fileName);
    if (!url)
        return url.error();
    const std::string file = (fs::path(folder) / model.fileName).string();
    DownloadUtils::logger().info("Downloading " + model.fileName + " from " + model.hubRepository);
    if (auto failed = DownloadUtils::transferFile(url.value(), file, DownloadUtils::makeProgressLogger(model.fileName, 200'000'000),
                                                  DownloadUtils::fileTimeoutSeconds))
        return failed;
    std::error_code ignored;
    if (model.sha256) {
        auto digest = sha256OfFile(file);
        if (!digest)
            return digest.error();
        if (digest.value() != *model.sha256) {
            fs::remove(file, ignored);
            return Error{Error::Kind::integrity, "Checksum mismatch for " + model.fileName + ": got " + digest.value() +
                                                     ", expected " + *model.sha256};
        }
    }
    const mlrt::ModelConverter* converter = mlrt::findModelConverter(model.converter);
    if (!converter)
        return conversionFailed(model.fileName, "no converter \"" + model.converter + "\"");
    DownloadUtils::logger().info("Converting " + model.fileName);
    const mlrt::Status converted = converter->convert(file, folder);
    fs::remove(file, ignored);
    if (!converted)
        return conversionFailed(model.fileName, converted.error().message);
    std::ofstream readme(fs::path(folder) / "README.txt", std::ios::trunc);
    readme << model.readme;
    if (!readme)
        return Error{Error::Kind::fileSystem, "Could not write the README of " + folder, 0, folder};
    return std::nullopt;
}

Result<DownloadUtils::ModelMap> PublishedModels::loadModels(const PublishedModel& model, const std::vector<std::string>& modelNames,
                                                            const std::string& directory, mlrt::ComputeUnits computeUnits)
{
    SystemInfo::logHostEnvironmentOnce(DownloadUtils::logger());
    const std::string folderName = repoFolderName(model.repo);
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + directory + ": " + error.message(), 0, directory};
    const fs::path folder = fs::path(directory) / folderName;
    {
        auto lock = RepoLock::acquire(directory, folderName);
        if (!lock)
            return lock.error();
        if (!fs::exists(folder, error)) {
            DownloadUtils::logger().info("Models not found in cache at " + folder.string());
            const fs::path staging = fs::path(directory) / ("." + folderName + ".download");
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            fs::create_directories(staging, error);
            if (error)
                return Error{Error::Kind::fileSystem, "Could not create " + staging.string() + ": " + error.message(), 0,
                             staging.string()};
            if (auto failed = fetchAndConvert(model, staging.string())) {
                fs::remove_all(staging, ignored);
                return *failed;
            }
            fs::rename(staging, folder, error);
            if (error)
                return Error{Error::Kind::fileSystem, "Could not move " + staging.string() + " into place: " + error.message(),
                             0, folder.string()};
            DownloadUtils::logger().info("Downloaded all required models for " + folderName);
        }
    }
    // The folder is in place now, so this only loads.
    return DownloadUtils::loadModels(model.repo, modelNames, directory, computeUnits);
}

}
