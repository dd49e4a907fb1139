#include "DiarizerSources.h"

#include "DownloadUtils.h"
#include "ModelRegistry.h"

#include <mlrt/diarisation/DiarisationConverter.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave::DiarizerSources {

namespace {

const std::string segmentationRepository = "pyannote/segmentation-3.0";
const std::string embeddingRepository = "pyannote/wespeaker-voxceleb-resnet34-LM";
const std::string pldaRepository = "pyannote/speaker-diarization-community-1";

Error refused(const Source& source, const Error& failure)
{
    const std::string page = ModelRegistry::baseURL() + "/" + source.repository;
    const std::string need = DownloadUtils::resolveAccessToken()
                                 ? "The model hub refused the token: accept the conditions of " + page +
                                       " with the token's account, then try again."
                                 : "It needs a model-hub access token: accept the conditions of " + page +
                                       " with your account and set its token (HF_TOKEN), then try again.";
    return Error{failure.kind, source.repository + " (" + source.path + ") is gated. " + need, failure.statusCode};
}

Status fetch(const Source& source, const fs::path& folder)
{
    auto url = ModelRegistry::resolveModelURL(source.repository, source.path);
    if (!url)
        return url.error();
    DownloadUtils::logger().info("Downloading " + source.repository + "/" + source.path);
    Status failed = DownloadUtils::transferFile(url.value(), (folder / source.localName).string(), {},
                                                DownloadUtils::fileTimeoutSeconds);
    if (failed && source.gated && (failed->statusCode == 401 || failed->statusCode == 403))
        return refused(source, *failed);
    return failed;
}

Status converted(const mlrt::Status& status, const std::string& folder)
{
    if (status)
        return std::nullopt;
    return Error{Error::Kind::modelLoad, "Could not convert the diarisation models: " + status.error().message, 0, folder};
}

}

const std::vector<Source>& sources()
{
    static const std::vector<Source> all{
        {segmentationRepository, "pytorch_model.bin", "segmentation.bin", true},
        {embeddingRepository, "pytorch_model.bin", "embedding.bin", false},
        {pldaRepository, "plda/" + mlrt::DiarisationConverter::transformFile, mlrt::DiarisationConverter::transformFile, true},
        {pldaRepository, "plda/" + mlrt::DiarisationConverter::pldaFile, mlrt::DiarisationConverter::pldaFile, true},
    };
    return all;
}

Status fetchAndConvert(const std::string& folder)
{
    const fs::path work = fs::path(folder) / ".sources";
    std::error_code error;
    fs::create_directories(work, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + work.string() + ": " + error.message(), 0, work.string()};
    Status result;
    for (const Source& source : sources())
        if ((result = fetch(source, work)))
            break;
    if (!result)
        result = converted(mlrt::DiarisationConverter::convertSegmentation((work / "segmentation.bin").string(), folder), folder);
    if (!result)
        result = converted(mlrt::DiarisationConverter::convertEmbedding((work / "embedding.bin").string(), folder), folder);
    if (!result)
        result = converted(mlrt::DiarisationConverter::convertPlda(work.string(), folder), folder);
    fs::remove_all(work, error);
    return result;
}

}
