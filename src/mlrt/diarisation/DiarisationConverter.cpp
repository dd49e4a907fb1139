#include "DiarisationConverter.h"

#include "DiarisationFamilies.h"
#include "EmbeddingConverter.h"
#include "PldaConverter.h"
#include "SegmentationConverter.h"

#include "mlrt/ConverterSupport.h"
#include "mlrt/GgufModelWriter.h"

namespace mlrt::DiarisationConverter {

Status writeFbank(const std::string& folder)
{
    GgufModelWriter writer(DiarisationFamilies::description(DiarisationFamilies::fbank, false), 1);
    return ConverterSupport::writeModel(writer, folder + "/coremldata.bin");
}

Status convertOnline(const std::string& segmentationCheckpoint, const std::string& embeddingCheckpoint,
                     const std::string& repository)
{
    if (Status done = SegmentationConverter::convert(segmentationCheckpoint, repository + "/" + onlineSegmentation, false); !done)
        return done;
    return EmbeddingConverter::convert(embeddingCheckpoint, repository + "/" + onlineEmbedding,
                                       DiarisationFamilies::embeddingFromWaveform);
}

Status convertOffline(const std::string& segmentationCheckpoint, const std::string& embeddingCheckpoint,
                      const std::string& transformNpz, const std::string& pldaNpz, const std::string& repository)
{
    const std::string folder = repository + "/" + offlineFolder + "/";
    if (Status done = SegmentationConverter::convert(segmentationCheckpoint, folder + offlineSegmentation, true); !done)
        return done;
    if (Status done = writeFbank(folder + offlineFbank); !done)
        return done;
    if (Status done = EmbeddingConverter::convert(embeddingCheckpoint, folder + offlineEmbedding,
                                                  DiarisationFamilies::embeddingFromFbank);
        !done)
        return done;
    return PldaConverter::convert(transformNpz, pldaNpz, folder + offlinePlda, repository + "/" + pldaParameters);
}

}
