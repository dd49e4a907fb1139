/*
 * Takes the item count from an input's first dimension, within 1 to maxBatch, and fills it into
 * descriptions that leave that dimension open.
 */
#include "VariableBatch.h"

#include "DiarisationFamilies.h"

namespace mlrt::VariableBatch {

Result<int64_t> count(const MultiArray& input, const FeatureDescription& description)
{
    // An input without dimensions counts as 0 items, so the range check rejects it.
    const int64_t batch = input.shape().empty() ? 0 : input.shape()[0];
    if (batch < 1 || batch > DiarisationFamilies::maxBatch)
        return Error{Error::Code::invalidInput, "The input \"" + description.name + "\" holds " + std::to_string(batch) +
                                                    " items; the model takes 1 to " +
                                                    std::to_string(DiarisationFamilies::maxBatch)};
    return batch;
}

FeatureDescription resolved(FeatureDescription description, int64_t batch)
{
    if (!description.shape.empty() && description.shape[0] == FeatureDescription::variableExtent)
        description.shape[0] = batch;
    return description;
}

}
