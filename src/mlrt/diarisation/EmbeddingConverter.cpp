/*
 * Reads a PyTorch checkpoint and writes its ResNet and last linear layer as a GGUF model, with
 * each batch norm merged into the convolution before it. The convert function gathers the
 * checkpoint's tensors and source record, then addResNet walks the same residual block table that
 * the embedding graph is built from, which keeps the names in step on both sides. The first error
 * ends the conversion, so the model file is written only once all tensors have been added.
 */
#include "EmbeddingConverter.h"

#include "CheckpointTensors.h"
#include "DiarisationFamilies.h"
#include "LicensedSource.h"
#include "StateDict.h"

#include "mlrt/ConverterSupport.h"

#include <cmath>

namespace mlrt::EmbeddingConverter {

namespace {

using namespace DiarisationFamilies;

// Has to equal the epsilon the batch norms were trained with (PyTorch's default), or the folded
// scales drift from the network's. It also keeps the division finite for a channel of zero
// variance.
constexpr double batchNormEpsilon = 1e-5;

// conv (no bias) then batch norm becomes one convolution with a bias: each output channel's kernel
// scaled by gamma / sqrt(var + eps), and the bias beta - mean times that scale.
Status addFolded(GgufModelWriter& writer, const CheckpointTensors& tensors, const std::string& conv, const std::string& norm,
                 const std::string& target, int64_t width, int64_t in, int64_t out)
{
    Result<std::vector<float>> kernel = tensors.take(conv + ".weight", {out, in, width, width});
    Result<std::vector<float>> gamma = tensors.take(norm + ".weight", {out});
    Result<std::vector<float>> beta = tensors.take(norm + ".bias", {out});
    Result<std::vector<float>> mean = tensors.take(norm + ".running_mean", {out});
    Result<std::vector<float>> variance = tensors.take(norm + ".running_var", {out});
    for (const auto* part : {&kernel, &gamma, &beta, &mean, &variance})
        if (!*part)
            return part->error();
    std::vector<float> weights = kernel.value();
    std::vector<float> bias(static_cast<size_t>(out));
    const size_t perChannel = size_t(in * width * width);
    for (size_t o = 0; o < size_t(out); ++o) {
        // With gamma 2, variance 4, mean 3 and beta 0.5 the scale is about 1, so the kernel barely
        // changes and the bias becomes about 0.5 - 3 = -2.5. The arithmetic runs in double and is
        // rounded to float once per stored value.
        const double scale = gamma.value()[o] / std::sqrt(double(variance.value()[o]) + batchNormEpsilon);
        for (size_t i = 0; i < perChannel; ++i)
            weights[o * perChannel + i] = float(weights[o * perChannel + i] * scale);
        bias[o] = float(beta.value()[o] - mean.value()[o] * scale);
    }
    // PyTorch lists the slowest dimension first and ggml the fastest, so the shape is written
    // reversed while the data keeps its order.
    CheckpointTensors::add(writer, target + ".weight", {width, width, in, out}, weights);
    CheckpointTensors::add(writer, target + ".bias", {out}, bias);
    return {};
}

Status addResNet(GgufModelWriter& writer, const CheckpointTensors& tensors)
{
    if (Status s = addFolded(writer, tensors, "resnet.conv1", "resnet.bn1", "conv1", 3, 1, resnetChannels); !s)
        return s;
    for (const ResidualBlock& block : residualBlocks()) {
        const std::string from = "resnet." + block.name;
        if (Status s = addFolded(writer, tensors, from + ".conv1", from + ".bn1", block.name + ".conv1", 3, block.in, block.out); !s)
            return s;
        if (Status s = addFolded(writer, tensors, from + ".conv2", from + ".bn2", block.name + ".conv2", 3, block.out, block.out); !s)
            return s;
        if (block.shortcut)
            if (Status s = addFolded(writer, tensors, from + ".shortcut.0", from + ".shortcut.1", block.name + ".shortcut", 1,
                                     block.in, block.out);
                !s)
                return s;
    }
    // The shape is reversed here as well, which gives ggml_mul_mat one row of statisticsSize
    // weights per embedding value.
    if (Status s = tensors.copy(writer, "resnet.seg_1.weight", {embeddingSize, statisticsSize}, "seg_1.weight",
                                {statisticsSize, embeddingSize});
        !s)
        return s;
    return tensors.copy(writer, "resnet.seg_1.bias", {embeddingSize}, "seg_1.bias", {embeddingSize});
}

}

Status convert(const std::string& checkpoint, const std::string& folder, const std::string& family)
{
    Result<CheckpointTensors> tensors = StateDict::read(checkpoint);
    if (!tensors)
        return tensors.error();
    Result<LicensedSource> source = LicensedSource::of({checkpoint}, "CC-BY-4.0");
    if (!source)
        return source.error();
    const std::vector<TensorSpec> specs = DiarisationFamilies::tensors(family);
    GgufModelWriter writer(DiarisationFamilies::description(family, false), specs.size());
    source.value().addTo(writer);
    if (Status added = addResNet(writer, tensors.value()); !added)
        return added;
    return ConverterSupport::writeModel(writer, folder + "/coremldata.bin");
}


}
