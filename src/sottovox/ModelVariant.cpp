/*
 * Turns a model variant into its dotted name by table and into a yes or no on languages by switch.
 */
#include "ModelVariant.h"

namespace sottovox {

std::string description(ModelVariant variant)
{
    static const char* const texts[] = {"tiny",  "tiny.en",  "base",  "base.en",  "small",   "small.en",
                                        "medium", "medium.en", "large", "large-v2", "large-v3"};
    // The variant's integer value is the index, so the table must keep the enum's order: small is
    // 4 and gives "small".
    return texts[static_cast<int>(variant)];
}

bool isMultilingual(ModelVariant variant)
{
    switch (variant) {
    case ModelVariant::tinyEn:
    case ModelVariant::baseEn:
    case ModelVariant::smallEn:
    case ModelVariant::mediumEn:
        return false;
    default:
        return true;
    }
}

} // namespace sottovox
