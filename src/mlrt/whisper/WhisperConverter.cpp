/*
 * Splits a whisper.cpp model into separate model files for the mel spectrogram, audio encoder and
 * text decoder, and adds the tokenizer's JSON files. For multilingual vocabularies it also loads
 * the models it has just written and runs them to precompute the decoder's opening cache, so those
 * files must be written first. convert() settles the hyperparameters before the first file because
 * each model file stores them. It stops at the first failure and does not remove files already
 * written.
 */
#include "WhisperConverter.h"

#include "AlignmentHeads.h"
#include "DecoderState.h"
#include "TokenizerJson.h"
#include "WhisperFamilies.h"
#include "WhisperGgmlFile.h"
#include "WhisperTokens.h"

#include "mlrt/ConverterSupport.h"
#include "mlrt/GgufModelWriter.h"
#include "mlrt/Model.h"

#include <cstring>
#include <filesystem>

namespace mlrt::WhisperConverter {

namespace {

namespace fs = std::filesystem;

std::string dataPath(const std::string& folder, const char* name)
{
    return ConverterSupport::dataPath(folder, name);
}

// The alignment heads are written only when there are some, so a reader has to treat a missing key
// as an empty list.
void setParameters(GgufModelWriter& writer, const WhisperHyperParameters& parameters)
{
    for (const auto& [key, value] : parameters.keys())
        writer.setInteger(key, value);
    if (!parameters.alignmentHeads.empty())
        writer.setIntegers(WhisperHyperParameters::alignmentHeadsKey, parameters.alignmentHeads);
}

// A family's tensors copied by reference from the whisper.cpp file, each checked against the family.
Status writeWeights(const WhisperGgmlFile& source, const std::string& family, const WhisperHyperParameters& parameters,
                    const std::string& path)
{
    const std::vector<TensorSpec> specs = WhisperFamilies::tensors(family, parameters);
    GgufModelWriter writer(WhisperFamilies::description(family, parameters), specs.size());
    setParameters(writer, parameters);
    for (const TensorSpec& spec : specs) {
        // Tensors are looked up by exact name, and the last match would win if a name occurred
        // twice. Source tensors the family does not list are ignored, while a listed one that is
        // missing, has other dimensions or an unaccepted type ends the conversion.
        const GgufTensor* found = nullptr;
        for (const GgufTensor& tensor : source.tensors())
            if (tensor.name == spec.name)
                found = &tensor;
        if (!found || found->ne != spec.ne || !spec.accepts(found->type))
            return Error{Error::Code::invalidModel, "The whisper.cpp model lacks a usable tensor " + spec.name};
        // The writer gets a pointer into the source's data, so `source` has to stay open until
        // writeModel() returns.
        writer.addTensor(spec.name, found->type, found->ne, source.data() + found->fileOffset);
    }
    return ConverterSupport::writeModel(writer, path);
}

Status writeMelSpectrogram(const WhisperGgmlFile& source, const WhisperHyperParameters& parameters, const std::string& path)
{
    GgufModelWriter writer(WhisperFamilies::description(WhisperFamilies::melSpectrogram, parameters), 1);
    setParameters(writer, parameters);
    const std::vector<float>& filters = source.melFilters();
    // The filters are floats in a vector, not a tensor in the source, so their bytes are copied
    // and handed over to the writer. The shape puts the frequency bins first: 201 bins and 80 mels
    // need 80 runs of 201 floats, 64320 bytes.
    std::vector<uint8_t> bytes(filters.size() * sizeof(float));
    std::memcpy(bytes.data(), filters.data(), bytes.size());
    writer.addOwnedTensor("mel_filters", GGML_TYPE_F32, {parameters.fftBins, parameters.melCount}, std::move(bytes));
    return ConverterSupport::writeModel(writer, path);
}

// Returns the raw 16 bits without conversion, so the cache must hold half floats. Going through
// linearOffset() respects the array's own strides instead of assuming a packed layout.
uint16_t halfAt(const MultiArray& cache, int64_t e, int64_t p)
{
    return static_cast<const uint16_t*>(cache.data())[cache.linearOffset({0, e, 0, p})];
}

// Needs the mel and encoder files to be in the folder already. The mel model's outputs go to the
// encoder as they are, so their names have to match the encoder's inputs.
Result<MultiArray> silenceEmbeddings(const std::string& folder, const ModelConfiguration& configuration)
{
    Result<Model> mel = Model::load(dataPath(folder, melSpectrogramName), configuration);
    Result<Model> encoder = Model::load(dataPath(folder, audioEncoderName), configuration);
    if (!mel)
        return mel.error();
    if (!encoder)
        return encoder.error();
    Result<MultiArray> audio = MultiArray::make({WhisperHyperParameters::windowSamples}, ElementType::float32);
    if (!audio)
        return audio.error();
    auto features = mel.value().predict(DictionaryFeatureProvider({{"audio", FeatureValue(audio.value())}}));
    if (!features)
        return features.error();
    auto embeds = encoder.value().predict(features.value());
    if (!embeds)
        return embeds.error();
    return *embeds.value().multiArray("encoder_output_embeds");
}

// The decoder's keys and values for start-of-transcript, language and task over silence, for every
// language and both tasks: a window's opening positions depend on little else.
Status writePrefill(const std::string& folder, const WhisperHyperParameters& parameters, const WhisperTokens& tokens,
                    const ModelConfiguration& configuration, const std::string& path)
{
    Result<MultiArray> embeds = silenceEmbeddings(folder, configuration);
    if (!embeds)
        return embeds.error();
    Result<Model> decoder = Model::load(dataPath(folder, textDecoderName), configuration);
    if (!decoder)
        return decoder.error();
    const int64_t embed = parameters.textLayers * parameters.textState;
    const int64_t positions = WhisperHyperParameters::prefillLength;
    // Elements for one prompt, that is one language with one task. With 4 layers of 384 channels
    // and 3 positions that is 1536 * 3 = 4608; for 99 languages and two tasks, each buffer takes
    // 4608 * 99 * 2 * 2 = 1824768 bytes.
    const size_t slice = size_t(embed * positions);
    std::vector<uint8_t> keys(slice * size_t(parameters.languageCount) * 2 * sizeof(uint16_t));
    std::vector<uint8_t> values(keys.size());
    // One state serves all prompts: decoding a position again overwrites what the previous
    // language or task stored there.
    Result<DecoderState> state = DecoderState::make(decoder.value().modelDescription());
    if (!state)
        return state.error();
    // Position 0 is the same for every prompt and position 1 for both tasks, so each is decoded once.
    auto step = [&](int32_t token, int32_t position) -> Status {
        // The results are stored at the position just decoded, where later steps attend to them.
        // Positions therefore have to be decoded in rising order for each prompt.
        auto outputs = decoder.value().predict(*state.value().inputs(token, position, embeds.value()));
        if (!outputs)
            return outputs.error();
        state.value().store(outputs.value(), position);
        return {};
    };
    if (Status decoded = step(tokens.startOfTranscript, 0); !decoded)
        return decoded;
    // Language is the outer loop because the task token at position 2 attends to the language at
    // position 1, so one language step serves both tasks. For 99 languages this takes 1 + 99 + 198
    // = 298 steps, where decoding each prompt in full would take 594.
    for (int32_t language = 0; language < parameters.languageCount; ++language) {
        if (Status decoded = step(tokens.firstLanguage + language, 1); !decoded)
            return decoded;
        // Task 0 is transcribe and task 1 is translate; whoever reads the file has to index it the
        // same way.
        for (int32_t task = 0; task < 2; ++task) {
            if (Status decoded = step(task ? tokens.translate : tokens.transcribe, 2); !decoded)
                return decoded;
            // Languages vary faster than tasks: with 99 languages, language 5 of task 1 is slice
            // 99 + 5 = 104.
            const size_t row = size_t(task * parameters.languageCount + language) * slice;
            for (int64_t e = 0; e < embed; ++e) {
                for (int64_t p = 0; p < positions; ++p) {
                    // A byte offset, since the buffers hold bytes. With 3 positions, channel 2 at
                    // position 1 is element 7 of its slice, 14 bytes in.
                    const size_t at = (row + size_t(e * positions + p)) * sizeof(uint16_t);
                    const uint16_t k = halfAt(state.value().keyCache(), e, p);
                    const uint16_t v = halfAt(state.value().valueCache(), e, p);
                    std::memcpy(keys.data() + at, &k, sizeof k);
                    std::memcpy(values.data() + at, &v, sizeof v);
                }
            }
        }
    }
    GgufModelWriter writer(WhisperFamilies::description(WhisperFamilies::contextPrefill, parameters), 2);
    setParameters(writer, parameters);
    // Dimensions run from fastest to slowest and mirror the offsets computed above; changing one
    // without the other would scramble the prefill while its size stayed the same.
    const std::vector<int64_t> ne{positions, embed, parameters.languageCount, 2};
    writer.addOwnedTensor("prefill.key", GGML_TYPE_F16, ne, std::move(keys));
    writer.addOwnedTensor("prefill.value", GGML_TYPE_F16, ne, std::move(values));
    return ConverterSupport::writeModel(writer, path);
}

}

Status convert(const std::string& modelPath, const std::string& outputFolder, int threads)
{
    Result<WhisperGgmlFile> source = WhisperGgmlFile::open(modelPath);
    if (!source)
        return source.error();
    const WhisperTokens tokens = WhisperTokens::forVocabulary(source.value().parameters().vocabularySize);
    // A copy, because the fields set below have to reach the model files while the source keeps
    // its own values.
    WhisperHyperParameters parameters = source.value().parameters();
    // Zero languages marks a vocabulary that is not multilingual; the prefill is skipped for it
    // further down.
    parameters.languageCount = tokens.multilingual ? tokens.languageCount : 0;
    parameters.firstLanguageToken = tokens.firstLanguage;
    // The file name takes part in the recognition, so renaming a model can change the result.
    // Without a match, alignmentHeads stays as the source gave it.
    if (const auto preset = AlignmentHeads::recognise(parameters, fs::path(modelPath).filename().string()))
        parameters.alignmentHeads = preset->heads;
    ModelConfiguration configuration;
    // The thread count matters only for the prefill, the one step that runs models.
    configuration.threadCount = threads;

    if (Status written = writeMelSpectrogram(source.value(), parameters, dataPath(outputFolder, melSpectrogramName)); !written)
        return written;
    for (const auto& [family, name] : {std::pair{WhisperFamilies::audioEncoder, audioEncoderName},
                                       std::pair{WhisperFamilies::textDecoder, textDecoderName}})
        if (Status written = writeWeights(source.value(), family, parameters, dataPath(outputFolder, name)); !written)
            return written;
    // Has to follow the loop above and the mel file, since it loads the three models from the
    // output folder.
    if (tokens.multilingual)
        if (Status written = writePrefill(outputFolder, parameters, tokens, configuration, dataPath(outputFolder, contextPrefillName));
            !written)
            return written;
    if (Status written = TokenizerJson::write((fs::path(outputFolder) / "tokenizer.json").string(), source.value().vocabulary(),
                                              tokens, parameters.vocabularySize);
        !written)
        return written;
    return TokenizerJson::writeConfig((fs::path(outputFolder) / "tokenizer_config.json").string());
}

// Makes the same recognition as convert(), file name included, but writes nothing. If the model
// cannot be opened, the error's message is returned in place of the note.
std::string alignmentNote(const std::string& modelPath)
{
    Result<WhisperGgmlFile> source = WhisperGgmlFile::open(modelPath);
    if (!source)
        return source.error().message;
    WhisperHyperParameters parameters = source.value().parameters();
    return AlignmentHeads::note(AlignmentHeads::recognise(parameters, fs::path(modelPath).filename().string()));
}

}
