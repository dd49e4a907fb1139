/*
 * Turns a checkpoint into one model file: the sizes are recorded first, then each tensor under its
 * stored name, and the file is written only once all names have passed the length check.
 */
#include "KokoroModelWriter.h"

#include "mlrt/ConverterSupport.h"


namespace mlrt::KokoroModelWriter {

namespace {

const std::string checkpointTextLayer = "bert.encoder.albert_layer_groups.0.albert_layers.0.";

std::string storedName(const std::string& name)
{
    if (name.rfind(checkpointTextLayer, 0) == 0)
        return sharedTextLayer + name.substr(checkpointTextLayer.size());
    return name;
}

}

Status write(const KokoroCheckpoint& checkpoint, const KokoroHyperParameters& parameters,
             const ModelDescription& description, const std::string& folder, const KokoroGeneratorParameters* generator)
{
    GgufModelWriter writer(description, checkpoint.tensors().size());
    parameters.write(writer);
    if (generator)
        generator->write(writer);
    for (const auto& [name, tensor] : checkpoint.tensors()) {
        const std::string stored = storedName(name);
        // The limit includes the terminating zero, so a name of exactly that length is refused.
        if (stored.size() >= GGML_MAX_NAME)
            return Error{Error::Code::invalidModel, "Tensor name " + name + " is too long to store"};
        // Reversing the shape turns [512, 80, 3] into [3, 80, 512] while the values keep their
        // order.
        std::vector<int64_t> ne(tensor.shape.rbegin(), tensor.shape.rend());
        if (ne.empty())
            ne.push_back(1);
        writer.addTensor(stored, GGML_TYPE_F32, ne, tensor.values.data());
    }
    return ConverterSupport::writeModel(writer, folder + "/coremldata.bin");
}

}
