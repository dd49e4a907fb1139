/*
 * Reads a model's family and its input and output features from a GGUF file's keys and refuses
 * malformed ones. read() goes through the two name lists in turn, and readFeatures() looks up each
 * name's type and shape under the keys built by featureType() and featureShape(). Both lists share
 * one set of seen names, so no name can be an input and an output at once. The first problem found
 * ends the reading with an error.
 */
#include "DescriptionKeys.h"

#include <set>

namespace mlrt::DescriptionKeys {

namespace {

constexpr size_t maxRank = 8;

Error invalid(const std::string& message)
{
    return Error{Error::Code::invalidModel, "The model's description is invalid: " + message};
}

Result<std::vector<FeatureDescription>> readFeatures(const GgufFile& file, const std::string& listKey, std::set<std::string>& seen)
{
    const std::optional<std::vector<std::string>> names = file.strings(listKey);
    if (!names)
        return invalid("it has no list " + listKey);
    std::vector<FeatureDescription> features;
    for (const std::string& name : *names) {
        // insert() reports false for a name already taken, whether by this list or the one read
        // before it.
        if (name.empty() || !seen.insert(name).second)
            return invalid("a feature name is empty or repeated");
        const std::optional<std::string> typeName = file.string(featureType(name));
        // A missing type key and an unrecognised type name both end up as no type, and so give the
        // same error.
        const std::optional<ElementType> type = typeName ? elementTypeFromName(*typeName) : std::nullopt;
        if (!type)
            return invalid("feature \"" + name + "\" has no known element type");
        const std::optional<std::vector<int64_t>> shape = file.integers(featureShape(name));
        if (!shape || shape->empty() || shape->size() > maxRank)
            return invalid("feature \"" + name + "\" has no usable shape");
        // With a variable extent of -1, the values -1, 1 and 4294967296 (2 to the 32nd) pass,
        // while 0, -2 and 4294967297 are refused.
        for (int64_t extent : *shape)
            if ((extent <= 0 && extent != FeatureDescription::variableExtent) || extent > (int64_t(1) << 32))
                return invalid("feature \"" + name + "\" has a dimension out of range");
        features.push_back(FeatureDescription{name, *type, *shape});
    }
    return features;
}

}

std::string featureType(const std::string& name)
{
    return "mlrt.feature." + name + ".type";
}

std::string featureShape(const std::string& name)
{
    return "mlrt.feature." + name + ".shape";
}

Result<ModelDescription> read(const GgufFile& file)
{
    ModelDescription description;
    const std::optional<std::string> familyName = file.string(DescriptionKeys::family);
    // Only the key's presence is checked here; the text is passed on as it stands.
    if (!familyName)
        return Error{Error::Code::unknownFamily, "The model file names no model family"};
    description.family = *familyName;
    std::set<std::string> seen;
    Result<std::vector<FeatureDescription>> inputFeatures = readFeatures(file, DescriptionKeys::inputs, seen);
    if (!inputFeatures)
        return inputFeatures.error();
    Result<std::vector<FeatureDescription>> outputFeatures = readFeatures(file, DescriptionKeys::outputs, seen);
    if (!outputFeatures)
        return outputFeatures.error();
    description.inputs = std::move(inputFeatures.value());
    description.outputs = std::move(outputFeatures.value());
    return description;
}

}
