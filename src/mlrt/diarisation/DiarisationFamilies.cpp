/*
 * Describes the model families as data: the feature shapes each takes and gives, and the names and
 * shapes of the tensors its file must hold. Converters and loaders can both work from these
 * tables, so a changed name or extent here changes which files fit. Shapes derive from the
 * constants in the header, and residualBlocks is the one walk over the ResNet's layout, which
 * embeddingTensors follows to name its convolutions.
 */
#include "DiarisationFamilies.h"

namespace mlrt::DiarisationFamilies {

namespace {

using Kind = TensorSpec::Kind;

FeatureDescription f32(const std::string& name, std::vector<int64_t> shape)
{
    return FeatureDescription{name, ElementType::float32, std::move(shape)};
}

// A square kernel of width x width with one bias per output channel, stored as "name.weight" and
// "name.bias".
void addConv2d(std::vector<TensorSpec>& specs, const std::string& name, int64_t width, int64_t in, int64_t out)
{
    specs.push_back({name + ".weight", {width, width, in, out}, Kind::vector});
    specs.push_back({name + ".bias", {out}, Kind::vector});
}

std::vector<TensorSpec> segmentationTensors()
{
    std::vector<TensorSpec> specs{
        {"sinc.filters", {sincWidth, 1, sincFilters}, Kind::vector},
        {"wav_norm.weight", {1}, Kind::vector},
        {"wav_norm.bias", {1}, Kind::vector},
        {"conv.1.weight", {convWidth, sincFilters, convChannels}, Kind::vector},
        {"conv.1.bias", {convChannels}, Kind::vector},
        {"conv.2.weight", {convWidth, convChannels, convChannels}, Kind::vector},
        {"conv.2.bias", {convChannels}, Kind::vector},
    };
    // One norm follows the sinc filters and one follows each of the two convolutions, so the sizes
    // are 80, 60 and 60.
    const int64_t normSizes[] = {sincFilters, convChannels, convChannels};
    for (int i = 0; i < 3; ++i) {
        specs.push_back({"norm." + std::to_string(i) + ".weight", {normSizes[i]}, Kind::vector});
        specs.push_back({"norm." + std::to_string(i) + ".bias", {normSizes[i]}, Kind::vector});
    }
    for (int64_t layer = 0; layer < lstmLayers; ++layer) {
        // The first layer reads the 60 convolution channels; later ones read both directions of
        // the layer before, 2 x 128 = 256.
        const int64_t in = layer == 0 ? convChannels : 2 * lstmHidden;
        for (const char* direction : {"forward", "backward"}) {
            const std::string prefix = "lstm." + std::to_string(layer) + "." + direction;
            // The four LSTM gates lie side by side, so 128 hidden units need 512 columns here, in
            // the recurrent weights and in the bias.
            specs.push_back({prefix + ".input", {in, 4 * lstmHidden}, Kind::vector});
            specs.push_back({prefix + ".recurrent", {lstmHidden, 4 * lstmHidden}, Kind::vector});
            specs.push_back({prefix + ".bias", {4 * lstmHidden}, Kind::vector});
        }
    }
    for (int64_t i = 0; i < linearLayers; ++i) {
        // The first linear layer narrows the 256 values of both LSTM directions to 128; the next
        // keeps 128.
        specs.push_back({"linear." + std::to_string(i) + ".weight", {i == 0 ? 2 * lstmHidden : linearSize, linearSize},
                         Kind::vector});
        specs.push_back({"linear." + std::to_string(i) + ".bias", {linearSize}, Kind::vector});
    }
    specs.push_back({"classifier.weight", {linearSize, powersetClasses}, Kind::vector});
    specs.push_back({"classifier.bias", {powersetClasses}, Kind::vector});
    return specs;
}

std::vector<TensorSpec> embeddingTensors()
{
    std::vector<TensorSpec> specs;
    addConv2d(specs, "conv1", 3, 1, resnetChannels);
    for (const ResidualBlock& block : residualBlocks()) {
        addConv2d(specs, block.name + ".conv1", 3, block.in, block.out);
        addConv2d(specs, block.name + ".conv2", 3, block.out, block.out);
        if (block.shortcut)
            addConv2d(specs, block.name + ".shortcut", 1, block.in, block.out);
    }
    // statisticsSize is 5120: a mean and a deviation for each of 256 channels at 10 mel positions,
    // the 80 bins having been halved by the three stages of stride 2.
    specs.push_back({"seg_1.weight", {statisticsSize, embeddingSize}, Kind::vector});
    specs.push_back({"seg_1.bias", {embeddingSize}, Kind::vector});
    return specs;
}

}

bool knows(const std::string& family)
{
    return family == segmentation || family == fbank || family == embeddingFromFbank || family == embeddingFromWaveform ||
           family == pldaRho;
}

ModelDescription description(const std::string& family, bool variableBatch)
{
    // Only the segmentation and PLDA shapes use this; the others have fixed first extents whatever
    // variableBatch says.
    const int64_t batch = variableBatch ? FeatureDescription::variableExtent : 1;
    if (family == segmentation)
        return {family, {f32("audio", {batch, 1, windowSamples})}, {f32("segments", {batch, segmentationFrames, powersetClasses})}};
    if (family == fbank)
        return {family, {f32("audio", {1, 1, windowSamples})}, {f32("fbank_features", {1, fbankFrames, melBins})}};
    if (family == embeddingFromFbank)
        return {family,
                {f32("fbank_features", {1, fbankFrames, melBins}), f32("weights", {1, segmentationFrames})},
                {f32("embedding", {1, embeddingSize})}};
    if (family == embeddingFromWaveform)
        return {family,
                {f32("waveform", {waveformRows, windowSamples}), f32("mask", {waveformRows, segmentationFrames})},
                {f32("embedding", {waveformRows, embeddingSize})}};
    // Reached by the PLDA family and also by a name that matches none above, so ask knows first.
    return {family, {f32("embeddings", {batch, embeddingSize})}, {f32("rho", {batch, rhoSize})}};
}

std::vector<TensorSpec> tensors(const std::string& family)
{
    if (family == segmentation)
        return segmentationTensors();
    if (family == embeddingFromFbank || family == embeddingFromWaveform)
        return embeddingTensors();
    if (family == pldaRho)
        return {{"mean1", {embeddingSize}, Kind::vector},
                {"lda", {embeddingSize, rhoSize}, Kind::vector},
                {"mean2", {rhoSize}, Kind::vector},
                {"plda.mu", {rhoSize}, Kind::vector},
                {"plda.transform", {rhoSize, rhoSize}, Kind::vector}};
    // The filter bank lands here because it has no weights; an unknown name gives the same empty
    // list.
    return {};
}

// Walks the stages in order, carrying each block's output channels over as the next block's input,
// which gives 3 + 4 + 6 + 3 = 16 blocks.
std::vector<ResidualBlock> residualBlocks()
{
    std::vector<ResidualBlock> blocks;
    int64_t in = resnetChannels;
    for (size_t stage = 0; stage < resnetBlocks.size(); ++stage) {
        // Channels double from stage to stage: 32, 64, 128, 256.
        const int64_t out = resnetChannels << stage;
        for (int i = 0; i < resnetBlocks[stage]; ++i) {
            // Only the first block of a later stage halves the resolution. So "layer2.0" goes from
            // 32 to 64 channels at stride 2 and needs a shortcut convolution, while "layer2.1"
            // keeps 64 at stride 1 and adds its input directly.
            const int stride = stage > 0 && i == 0 ? 2 : 1;
            blocks.push_back({"layer" + std::to_string(stage + 1) + "." + std::to_string(i), in, out, stride,
                              stride != 1 || in != out});
            in = out;
        }
    }
    return blocks;
}

}
