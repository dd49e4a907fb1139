/*
 * Moves tensors from a loaded checkpoint into a GGUF writer as f32, turning a missing name or an
 * unexpected shape into an invalidModel error that names the source.
 */
#include "CheckpointTensors.h"

#include "mlrt/ShapeText.h"

#include <cstring>

namespace mlrt {

Result<std::vector<float>> CheckpointTensors::take(const std::string& name, const std::vector<int64_t>& shape) const
{
    auto found = m_tensors.find(name);
    if (found == m_tensors.end())
        return Error{Error::Code::invalidModel, m_source + " has no tensor " + name};
    // The shapes must match exactly: [4, 2] is refused where [2, 4] is expected, though both hold
    // eight values.
    if (found->second.shape() != shape)
        return Error{Error::Code::invalidModel, "Tensor " + name + " of " + m_source + " has shape " +
                                                    found->second.shapeText() + ", expected " + shapeText(shape)};
    return found->second.toFloat();
}

Status CheckpointTensors::copy(GgufModelWriter& writer, const std::string& name, const std::vector<int64_t>& shape,
                               const std::string& target, const std::vector<int64_t>& ne) const
{
    Result<std::vector<float>> values = take(name, shape);
    if (!values)
        return values.error();
    // The values keep their order and only the dimensions change. As ggml puts the fastest-varying
    // dimension first, row-major [4, 2] corresponds to ne {2, 4}.
    add(writer, target, ne, values.value());
    return {};
}

void CheckpointTensors::add(GgufModelWriter& writer, const std::string& name, const std::vector<int64_t>& ne,
                            const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    writer.addOwnedTensor(name, GGML_TYPE_F32, ne, std::move(bytes));
}

}
