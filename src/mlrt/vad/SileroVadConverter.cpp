/*
 * Turns a ggml VAD file into a compiled-model folder in one pass: the source is parsed, its shape
 * compared with the one network the family runs, metadata and tensors are gathered in a writer,
 * and the result is written to a staged folder and committed. Each step returns its error at once,
 * so staging begins only after the source was accepted and its tensors added.
 */
#include "SileroVadConverter.h"

#include "SileroVadFamily.h"
#include "SileroVadGgmlFile.h"

#include "mlrt/ConverterSupport.h"
#include "mlrt/ModelSource.h"

namespace mlrt::SileroVadConverter {

namespace {

using Layer = SileroVadGgmlFile::EncoderLayer;

// The network the family computes: 512-sample windows with 64 of context, four convolutions, one LSTM.
bool isSileroV6(const SileroVadGgmlFile& file)
{
    // Input channels, output channels and kernel of each layer; one layer's outputs are the next
    // one's inputs, and the last 128 are what the LSTM takes.
    const std::vector<Layer> layers{{129, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};
    return file.windowSamples() == SileroVadFamily::windowSamples && file.contextSamples() == SileroVadFamily::contextSamples &&
           file.encoderLayers() == layers && file.lstmInputSize() == SileroVadFamily::hiddenSize &&
           file.lstmHiddenSize() == SileroVadFamily::hiddenSize && file.finalInputs() == SileroVadFamily::hiddenSize &&
           file.finalOutputs() == 1;
}

}

Status convert(const std::string& modelPath, const std::string& outputFolder)
{
    Result<SileroVadGgmlFile> source = SileroVadGgmlFile::open(modelPath);
    if (!source)
        return source.error();
    if (!isSileroV6(source.value()))
        return Error{Error::Code::invalidModel, modelPath + " is a VAD model of another shape than Silero VAD v6 (version " +
                                                    source.value().version() + ")"};
    Result<ModelSource> origin = ModelSource::of(modelPath, source.value().data(), source.value().size());
    if (!origin)
        return origin.error();
    // SileroVadFamily::create checks a model against this same list when it loads one, so what is
    // written here and what is accepted there cannot drift apart.
    const std::vector<TensorSpec> specs = SileroVadFamily::tensors();
    GgufModelWriter writer(SileroVadFamily::description(), specs.size());
    writer.setString(SileroVadFamily::versionKey, source.value().version());
    writer.setString(SileroVadFamily::chunkRuleKey, SileroVadFamily::chunkRule);
    origin.value().addTo(writer);
    if (Status added = ConverterSupport::addTensors(writer, specs, source.value().tensors(), source.value().data(), "Silero VAD model");
        !added)
        return added;
    Result<ConverterSupport::StagedOutput> staged = ConverterSupport::StagedOutput::begin(outputFolder);
    if (!staged)
        return staged.error();
    if (Status written = ConverterSupport::writeModel(writer, ConverterSupport::dataPath(staged.value().folder(), modelName)); !written)
        return written;
    // Reached only when the model was written in full; a failed write returns above without
    // committing.
    return staged.value().commit({std::string(modelName) + ".mlmodelc"});
}

}
