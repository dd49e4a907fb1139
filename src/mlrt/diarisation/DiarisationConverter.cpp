/*
 * Turns published checkpoints into the repository's model files, with one function per source.
 * Paths are joined from the names in the header, and the writing is left to the converters for
 * segmentation, embedding and PLDA. Where a source feeds several models they are written in turn,
 * and the first failure is returned at once, leaving earlier outputs in place and later ones
 * unwritten.
 */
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

Status convertSegmentation(const std::string& checkpoint, const std::string& repository)
{
    if (Status done = SegmentationConverter::convert(checkpoint, repository + "/" + onlineSegmentation, false); !done)
        return done;
    return SegmentationConverter::convert(checkpoint, repository + "/" + offlineFolder + "/" + offlineSegmentation, true);
}

Status convertEmbedding(const std::string& checkpoint, const std::string& repository)
{
    if (Status done = EmbeddingConverter::convert(checkpoint, repository + "/" + onlineEmbedding,
                                                  DiarisationFamilies::embeddingFromWaveform);
        !done)
        return done;
    const std::string folder = repository + "/" + offlineFolder + "/";
    // The filter-bank model is written here because the offline embedding model takes its features
    // as input rather than audio.
    if (Status done = writeFbank(folder + offlineFbank); !done)
        return done;
    return EmbeddingConverter::convert(checkpoint, folder + offlineEmbedding, DiarisationFamilies::embeddingFromFbank);
}

Status convertPlda(const std::string& npzFolder, const std::string& repository)
{
    return PldaConverter::convert(npzFolder + "/" + transformFile, npzFolder + "/" + pldaFile,
                                  repository + "/" + offlineFolder + "/" + offlinePlda, repository + "/" + pldaParameters);
}

}
