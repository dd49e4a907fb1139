/*
 * Builds the runnable model for a family once its file has been checked. The description and then
 * the tensors are compared with the tables in DiarisationFamilies, and only after both fit are the
 * weights moved into the new object. A mismatch comes back as an error with nothing built.
 */
#include "DiarisationFamilyFactory.h"

#include "DiarisationFamilies.h"
#include "EmbeddingFamily.h"
#include "FbankFamily.h"
#include "PldaRhoFamily.h"
#include "SegmentationFamily.h"

namespace mlrt::DiarisationFamilyFactory {

bool knows(const std::string& family)
{
    return DiarisationFamilies::knows(family);
}

Result<std::unique_ptr<ModelFamily>> create(const GgufFile& file, const ModelDescription& description,
                                            std::shared_ptr<Weights> weights, int threads)
{
    const std::string& family = description.family;
    // The file itself says whether its batch varies, through the first extent of its first input;
    // the expected description is then made to match.
    const bool variableBatch =
        !description.inputs.empty() && !description.inputs[0].shape.empty() &&
        description.inputs[0].shape[0] == FeatureDescription::variableExtent;
    if (Status fits = TensorSpec::checkDescription(description, DiarisationFamilies::description(family, variableBatch)); !fits)
        return fits.error();
    if (Status fits = TensorSpec::checkAll(file, DiarisationFamilies::tensors(family)); !fits)
        return fits.error();
    std::unique_ptr<ModelFamily> made;
    // The last branch serves both embedding families, which share one class.
    if (family == DiarisationFamilies::segmentation)
        made = std::make_unique<SegmentationFamily>(description, std::move(weights), threads);
    else if (family == DiarisationFamilies::fbank)
        made = std::make_unique<FbankFamily>(description, threads);
    else if (family == DiarisationFamilies::pldaRho)
        made = std::make_unique<PldaRhoFamily>(description, std::move(weights), threads);
    else
        made = std::make_unique<EmbeddingFamily>(description, std::move(weights), threads);
    return made;
}

}
