/*
 * Compares a model file with what its family requires before its weights are used. checkAll
 * matches tensors by name, dimensions and element type in both directions, while checkDescription
 * compares the declared inputs and outputs. Each check stops at the first mismatch and reports it
 * as an invalidModel error, so a later problem shows up only once the earlier one is gone.
 */
#include "TensorSpec.h"

#include "ShapeText.h"

#include <set>

namespace mlrt {

namespace {

Error invalid(const std::string& message)
{
    return Error{Error::Code::invalidModel, message};
}

Status checkFeatures(const std::vector<FeatureDescription>& declared, const std::vector<FeatureDescription>& required,
                     const char* side)
{
    // Equal counts must be established first, because the loop indexes both lists with the same i.
    if (declared.size() != required.size())
        return invalid(std::string("The model declares ") + std::to_string(declared.size()) + " " + side + ", its family has " +
                       std::to_string(required.size()));
    for (size_t i = 0; i < required.size(); ++i) {
        const FeatureDescription& want = required[i];
        const FeatureDescription& have = declared[i];
        // Features are matched by position, so the right names in another order are refused too;
        // predictSingleArray, for one, takes inputs[0] and outputs[0] without looking at names.
        if (have.name != want.name)
            return invalid(std::string("The model's ") + side + " are not its family's: \"" + have.name + "\" where \"" +
                           want.name + "\" belongs");
        // Shapes must be identical here: a variable extent in the required shape is matched only
        // by the same marker, not by an arbitrary length as when an input array is checked.
        if (have.type != want.type || have.shape != want.shape)
            return invalid("Feature \"" + want.name + "\" is declared " + std::string(elementTypeName(have.type)) + " " +
                           shapeText(have.shape) + ", its family requires " + std::string(elementTypeName(want.type)) + " " +
                           shapeText(want.shape));
    }
    return {};
}

}

// Quantized types pass only for matrices and tables; a vector must be f32 and a half tensor f16,
// with no conversion between them.
bool TensorSpec::accepts(ggml_type type) const
{
    switch (kind) {
    case Kind::vector:
        return type == GGML_TYPE_F32;
    case Kind::half:
        return type == GGML_TYPE_F16;
    case Kind::matrix:
    case Kind::table:
        return type == GGML_TYPE_F32 || type == GGML_TYPE_F16 || type == GGML_TYPE_Q4_0 || type == GGML_TYPE_Q4_1 ||
               type == GGML_TYPE_Q5_0 || type == GGML_TYPE_Q5_1 || type == GGML_TYPE_Q8_0 || type == GGML_TYPE_Q2_K ||
               type == GGML_TYPE_Q3_K || type == GGML_TYPE_Q4_K || type == GGML_TYPE_Q5_K || type == GGML_TYPE_Q6_K;
    }
    return false;
}

Status TensorSpec::checkAll(const GgufFile& file, const std::vector<TensorSpec>& specs)
{
    // Collects the required names during the first pass so that the second can find tensors no
    // spec mentions.
    std::set<std::string> expected;
    for (const TensorSpec& spec : specs) {
        expected.insert(spec.name);
        const GgufTensor* tensor = file.tensor(spec.name);
        if (!tensor)
            return invalid("The model lacks the tensor " + spec.name);
        if (tensor->ne != spec.ne)
            return invalid("Tensor " + spec.name + " has dimensions " + shapeText(tensor->ne) + ", its family requires " + shapeText(spec.ne));
        if (!spec.accepts(tensor->type))
            return invalid("Tensor " + spec.name + " has an element type its family cannot compute with");
    }
    for (const GgufTensor& tensor : file.tensors())
        if (!expected.count(tensor.name))
            return invalid("The model has a tensor its family does not use: " + tensor.name);
    return {};
}

Status TensorSpec::checkDescription(const ModelDescription& declared, const ModelDescription& required)
{
    // Inputs are checked first, so when both sides differ only the input mismatch is reported.
    if (Status inputs = checkFeatures(declared.inputs, required.inputs, "inputs"); !inputs)
        return inputs;
    return checkFeatures(declared.outputs, required.outputs, "outputs");
}

}
