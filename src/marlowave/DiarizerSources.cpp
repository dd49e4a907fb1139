#include "DiarizerSources.h"

#include <mlrt/diarisation/DiarisationConverter.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave::DiarizerSources {

namespace {

const std::string segmentationRepository = "pyannote/segmentation-3.0";
const std::string embeddingRepository = "pyannote/wespeaker-voxceleb-resnet34-LM";
const std::string pldaRepository = "pyannote/speaker-diarization-community-1";

Status converted(const mlrt::Status& status, const std::string& folder)
{
    if (status)
        return std::nullopt;
    return Error{Error::Kind::modelLoad, "Could not convert the diarisation models: " + status.error().message, 0, folder};
}

Status convertAll(const std::string& work, const std::string& folder)
{
    Status result = converted(mlrt::DiarisationConverter::convertSegmentation((fs::path(work) / "segmentation.bin").string(), folder), folder);
    if (!result)
        result = converted(mlrt::DiarisationConverter::convertEmbedding((fs::path(work) / "embedding.bin").string(), folder), folder);
    if (!result)
        result = converted(mlrt::DiarisationConverter::convertPlda(work, folder), folder);
    return result;
}

}

const std::vector<RepoConversion::Source>& sources()
{
    return conversion().sources;
}

const RepoConversion& conversion()
{
    static const RepoConversion diarizer{
        {
            {segmentationRepository, "pytorch_model.bin", "segmentation.bin", true, std::nullopt},
            {embeddingRepository, "pytorch_model.bin", "embedding.bin", false, std::nullopt},
            {pldaRepository, "plda/" + mlrt::DiarisationConverter::transformFile, mlrt::DiarisationConverter::transformFile, true,
             std::nullopt},
            {pldaRepository, "plda/" + mlrt::DiarisationConverter::pldaFile, mlrt::DiarisationConverter::pldaFile, true, std::nullopt},
        },
        convertAll, "", ""};
    return diarizer;
}

}
