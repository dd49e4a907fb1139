/*
 * Loads the requested parts of a PyTorch checkpoint into one map of float tensors and hands them
 * out by name and shape. read gathers the tensors of the listed parts, and foldWeightNorms then
 * replaces the gain and direction pairs by plain weights. take looks in that finished map, so its
 * callers ask for ".weight" and not for the halves of a pair.
 */
#include "KokoroCheckpoint.h"

#include "mlrt/ShapeText.h"
#include "mlrt/torch/TorchCheckpoint.h"

#include <cmath>

namespace mlrt {

namespace {

const std::string dataParallelPrefix = "module.";
const std::string gainSuffix = ".weight_g";
const std::string directionSuffix = ".weight_v";

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the subtraction is unsigned: a shorter text would wrap
    // round to a huge position, on which compare throws.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// weight = g * v / |v|, the norm taken per output channel (the first dimension) over all the others.
Result<KokoroCheckpoint::Tensor> folded(const std::string& name, const KokoroCheckpoint::Tensor& gain,
                                        const KokoroCheckpoint::Tensor& direction)
{
    const int64_t channels = direction.shape.empty() ? 0 : direction.shape[0];
    // The zero test must stay ahead of the remainder, which would otherwise divide by zero for a
    // direction without dimensions.
    if (channels == 0 || int64_t(gain.values.size()) != channels || direction.values.size() % size_t(channels) != 0)
        return Error{Error::Code::invalidModel, "Weight norm of " + name + " has a gain of " + std::to_string(gain.values.size())
                                                    + " values for " + std::to_string(channels) + " channels"};
    KokoroCheckpoint::Tensor weight = direction;
    const size_t row = direction.values.size() / size_t(channels);
    for (size_t c = 0; c < size_t(channels); ++c) {
        double squares = 0.0;
        for (size_t i = 0; i < row; ++i)
            squares += double(direction.values[c * row + i]) * direction.values[c * row + i];
        // With v = (3, 4) and g = 10 the squares sum to 25, so the scale is 10 / 5 = 2 and the row
        // becomes (6, 8). A row of zeros stays zero instead of turning into NaN.
        const double scale = squares > 0.0 ? gain.values[c] / std::sqrt(squares) : 0.0;
        for (size_t i = 0; i < row; ++i)
            weight.values[c * row + i] = float(direction.values[c * row + i] * scale);
    }
    return weight;
}

Status foldWeightNorms(std::map<std::string, KokoroCheckpoint::Tensor>& tensors)
{
    // The names are collected first because the loop below erases from and inserts into the map,
    // which is not possible while walking it with a range loop.
    std::vector<std::string> gains;
    for (const auto& [name, tensor] : tensors)
        if (endsWith(name, gainSuffix))
            gains.push_back(name);
    for (const std::string& gainName : gains) {
        const std::string stem = gainName.substr(0, gainName.size() - gainSuffix.size());
        const auto direction = tensors.find(stem + directionSuffix);
        if (direction == tensors.end())
            return Error{Error::Code::invalidModel, "Weight norm of " + stem + " has no " + directionSuffix.substr(1)};
        Result<KokoroCheckpoint::Tensor> weight = folded(stem, tensors.at(gainName), direction->second);
        if (!weight)
            return weight.error();
        // Both halves go after folded has built its own tensor, since it reads them by reference.
        // Erasing the gain leaves the direction iterator valid, as map iterators survive the
        // removal of other elements.
        tensors.erase(gainName);
        tensors.erase(direction);
        tensors[stem + ".weight"] = std::move(weight.value());
    }
    return {};
}

}

Result<KokoroCheckpoint> KokoroCheckpoint::read(const std::string& path, const std::vector<std::string>& parts)
{
    Result<TorchCheckpoint> opened = TorchCheckpoint::open(path);
    if (!opened)
        return opened.error();
    KokoroCheckpoint checkpoint;
    checkpoint.m_source = path;
    for (const std::string& part : parts) {
        const std::map<std::string, StoredTensor> stored = opened.value().tensorsUnder(part);
        if (stored.empty())
            return Error{Error::Code::invalidModel, "The checkpoint " + path + " has no \"" + part + "\" parameters"};
        for (const auto& [name, tensor] : stored) {
            // Matches at the start of the name: under "bert", "module.a.weight" is stored as
            // "bert.a.weight", while a "module." further inside a name stays.
            const bool prefixed = name.rfind(dataParallelPrefix, 0) == 0;
            const std::string plain = prefixed ? name.substr(dataParallelPrefix.size()) : name;
            checkpoint.m_tensors[part + "." + plain] = Tensor{tensor.shape(), tensor.toFloat()};
        }
    }
    if (Status done = foldWeightNorms(checkpoint.m_tensors); !done)
        return done.error();
    return checkpoint;
}

Result<const KokoroCheckpoint::Tensor*> KokoroCheckpoint::take(const std::string& name, const std::vector<int64_t>& shape) const
{
    const auto found = m_tensors.find(name);
    if (found == m_tensors.end())
        return Error{Error::Code::invalidModel, "The checkpoint " + m_source + " has no tensor " + name};
    if (found->second.shape != shape)
        return Error{Error::Code::invalidModel, "Tensor " + name + " in " + m_source + " has shape " + shapeText(found->second.shape)
                                                    + ", expected " + shapeText(shape)};
    // The pointer leads into m_tensors, so the checkpoint must outlive its use.
    return &found->second;
}

}
