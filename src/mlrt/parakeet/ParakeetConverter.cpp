/*
 * Splits one ggml file into four model files and a vocabulary. convert() opens the source, derives
 * its origin record, then lets writeFamily() write one model after another into a staged folder.
 * commit() comes last with the names collected on the way, so a failure in an earlier step returns
 * without committing anything.
 */
#include "ParakeetConverter.h"

#include "ParakeetFamilies.h"
#include "ParakeetGgmlFile.h"

#include "mlrt/ConverterSupport.h"
#include "mlrt/ModelSource.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace mlrt::ParakeetConverter {

namespace {

const char* const sourceKind = "Parakeet model";

Status writeFamily(const ParakeetGgmlFile& source, const ModelSource& origin, const std::string& family,
                   const std::string& path)
{
    const ParakeetHyperParameters& p = source.parameters();
    // The window length comes from the source tensor, not from the hyperparameters, so it is
    // passed in separately.
    const std::vector<TensorSpec> specs = ParakeetFamilies::tensors(family, p, source.window().ne[0]);
    GgufModelWriter writer(ParakeetFamilies::description(family, p), specs.size());
    for (const auto& [key, value] : p.keys())
        writer.setInteger(key, value);
    origin.addTo(writer);
    // The joint reports a duration for its token, so its model is the one that carries the table
    // of durations.
    if (family == ParakeetFamilies::joint)
        writer.setIntegers(ParakeetFamilies::durationsKey, {source.durations().begin(), source.durations().end()});
    // The mel filters and window are held apart from the other tensors in the source, so they are
    // appended to a copy. This list is the same for each family; specs is what differs.
    std::vector<GgufTensor> tensors = source.tensors();
    tensors.push_back(source.melFilters());
    tensors.push_back(source.window());
    if (Status added = ConverterSupport::addTensors(writer, specs, tensors, source.data(), sourceKind); !added)
        return added;
    return ConverterSupport::writeModel(writer, path);
}

// Token id to piece, the pieces as the tokenizer writes them ("\u2581" starts a word); the blank has no entry.
std::string vocabularyJson(const std::vector<std::string>& vocabulary)
{
    nlohmann::json object = nlohmann::json::object();
    // Keys are decimal strings and the object sorts them as text, so "10" comes before "2";
    // readers must look pieces up by key, not by position.
    for (size_t id = 0; id < vocabulary.size(); ++id)
        object[std::to_string(id)] = vocabulary[id];
    // A piece may hold just part of a UTF-8 character, on which the default strict handler would
    // throw; replace writes U+FFFD instead. The false leaves non-ASCII characters unescaped.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}

Status convert(const std::string& modelPath, const std::string& outputFolder)
{
    Result<ParakeetGgmlFile> source = ParakeetGgmlFile::open(modelPath);
    if (!source)
        return source.error();
    // Taken once over the whole source file, so the four models carry the same origin.
    Result<ModelSource> origin = ModelSource::of(modelPath, source.value().data(), source.value().size());
    if (!origin)
        return origin.error();
    Result<ConverterSupport::StagedOutput> staged = ConverterSupport::StagedOutput::begin(outputFolder);
    if (!staged)
        return staged.error();
    const std::string& folder = staged.value().folder();
    const std::pair<const std::string&, const char*> models[] = {{ParakeetFamilies::preprocessor, preprocessorName},
                                                                  {ParakeetFamilies::encoder, encoderName},
                                                                  {ParakeetFamilies::decoder, decoderName},
                                                                  {ParakeetFamilies::joint, jointName}};
    std::vector<std::string> names;
    for (const auto& [family, name] : models) {
        if (Status written = writeFamily(source.value(), origin.value(), family, ConverterSupport::dataPath(folder, name)); !written)
            return written;
        // commit() needs the folder's own name, including the extension.
        names.push_back(std::string(name) + ".mlmodelc");
    }
    if (Status written = ConverterSupport::writeText((std::filesystem::path(folder) / vocabularyFileName).string(),
                                                     vocabularyJson(source.value().vocabulary()));
        !written)
        return written;
    // The vocabulary goes last, so a set with its vocabulary is a complete set.
    names.push_back(vocabularyFileName);
    return staged.value().commit(names);
}

}
