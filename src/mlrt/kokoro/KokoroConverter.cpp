/*
 * Turns a checkpoint file into two model folders that differ in token count and audio length, then
 * converts the remaining assets. The configuration beside the checkpoint and the weights are read
 * before the first folder is written, so an error in either ends the conversion before it writes a
 * model.
 */
#include "KokoroConverter.h"

#include "KokoroAssetConverter.h"
#include "KokoroCheckpoint.h"
#include "KokoroFamily.h"
#include "KokoroGeneratorParameters.h"
#include "KokoroModelWriter.h"

#include <filesystem>

namespace mlrt::KokoroConverter {

namespace {

struct Variant {
    // A reference, so the string must outlive the variant; the family names used below are static
    // members of KokoroFamily.
    const std::string& family;
    int64_t tokens;
    int64_t seconds;
};

}

Status convert(const std::string& checkpointPath, const std::string& outputFolder)
{
    const std::string sourceFolder = std::filesystem::path(checkpointPath).parent_path().string();
    const std::string config = (std::filesystem::path(sourceFolder) / "config.json").string();
    Result<KokoroHyperParameters> parameters = KokoroHyperParameters::fromConfig(config);
    if (!parameters)
        return parameters.error();
    Result<KokoroGeneratorParameters> generator = KokoroGeneratorParameters::fromConfig(config);
    if (!generator)
        return generator.error();
    Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(checkpointPath, {"bert", "bert_encoder", "predictor", "text_encoder", "decoder"});
    if (!checkpoint)
        return checkpoint.error();
    for (const Variant& variant : {Variant{KokoroFamily::shortFamily, 124, 5}, Variant{KokoroFamily::longFamily, 249, 15}}) {
        const ModelDescription description = KokoroFamily::describe(variant.family, variant.tokens, parameters.value().style, variant.seconds);
        const std::string folder = outputFolder + "/" + variant.family + ".mlmodelc";
        // The first failed write ends the conversion and leaves a folder written before it in
        // place.
        if (Status written = KokoroModelWriter::write(checkpoint.value(), parameters.value(), description, folder, &generator.value()); !written)
            return written;
    }
    return KokoroAssetConverter::convert(sourceFolder, outputFolder);
}

}
