/*
 * Describes the model's fixed-size inputs and outputs, checks a stored model against them and runs
 * predictions. describe serves both the converter that writes a model and create, which checks a
 * loaded one; predict reads the inputs by position, so their order there matters too. A prediction
 * goes from tokens to durations in m_text, through KokoroAlignment to frame counts and then to
 * audio in m_acoustic, which is copied into an array of fixed length.
 */
#include "KokoroFamily.h"

#include "KokoroAlignment.h"
#include "KokoroWeightCheck.h"

#include "mlrt/TensorCopy.h"

namespace mlrt {

namespace {

// Turns seconds into samples: a 5 second model has an audio output of 5 * 24000 = 120000 values.
constexpr int64_t sampleRate = 24000;

FeatureDescription feature(const std::string& name, ElementType type, std::vector<int64_t> shape)
{
    return FeatureDescription{name, type, std::move(shape), false};
}

// The values of an input array in row-major order.
template <typename T>
Result<std::vector<T>> values(const FeatureProvider& inputs, const FeatureDescription& description)
{
    Result<MultiArray> array = TensorCopy::requireInput(inputs, description);
    if (!array)
        return array.error();
    std::vector<T> out(size_t(array.value().count()));
    for (int64_t i = 0; i < array.value().count(); ++i)
        out[size_t(i)] = T(array.value().value(i));
    return out;
}

}

const std::string KokoroFamily::shortFamily = "kokoro_21_5s";
const std::string KokoroFamily::longFamily = "kokoro_21_15s";

bool KokoroFamily::knows(const std::string& family)
{
    return family == shortFamily || family == longFamily;
}

ModelDescription KokoroFamily::describe(const std::string& family, int64_t tokens, int64_t style, int64_t seconds)
{
    ModelDescription description;
    description.family = family;
    description.inputs = {feature("input_ids", ElementType::int32, {1, tokens}), feature("attention_mask", ElementType::int32, {1, tokens}),
                          feature("ref_s", ElementType::float32, {1, 2 * style}),
                          feature("random_phases", ElementType::float32, {1, KokoroHarmonicSource::harmonics})};
    description.outputs = {feature("audio", ElementType::float32, {1, seconds * sampleRate}),
                           feature("audio_length_samples", ElementType::int32, {1})};
    return description;
}

Result<std::unique_ptr<ModelFamily>> KokoroFamily::create(const GgufFile& file, const ModelDescription& description,
                                                          std::shared_ptr<Weights> weights, int threads)
{
    Result<KokoroHyperParameters> parameters = KokoroHyperParameters::fromFile(file);
    if (!parameters)
        return parameters.error();
    Result<KokoroGeneratorParameters> generator = KokoroGeneratorParameters::fromFile(file);
    if (!generator)
        return generator.error();
    // Rebuilds the expected inputs from the token count and style size. An empty input list gives
    // 0 tokens and then fails the comparison with the four expected inputs. Seconds can be 0
    // because the expected outputs are not compared; the audio length is taken from the
    // description itself.
    const ModelDescription expected = describe(description.family, description.inputs.empty() ? 0 : description.inputs[0].shape.back(),
                                               parameters.value().style, 0);
    const auto audio = description.output("audio");
    if (description.inputs != expected.inputs || !audio || audio->shape.size() != 2 || audio->shape[1] < 1
        || !description.output("audio_length_samples"))
        return Error{Error::Code::invalidModel, "The Kokoro model's inputs and outputs are not the ones it needs"};
    if (Status complete = KokoroWeightCheck(*weights, parameters.value(), generator.value()).run(); !complete)
        return complete.error();
    return std::unique_ptr<ModelFamily>(
        new KokoroFamily(description, parameters.value(), generator.value(), std::move(weights), threads));
}

// The sizes are read from m_description and not from the parameter, which is moved into it. They
// rely on create having checked that the inputs and the audio output exist.
KokoroFamily::KokoroFamily(ModelDescription description, KokoroHyperParameters parameters, KokoroGeneratorParameters generator,
                           std::shared_ptr<Weights> weights, int threads)
    : m_description(std::move(description)), m_parameters(parameters), m_text(parameters, weights, threads),
      m_acoustic(parameters, std::move(generator), weights, threads),
      m_tokens(m_description.inputs[0].shape.back()), m_samples(m_description.output("audio")->shape[1])
{
}

Result<DictionaryFeatureProvider> KokoroFamily::predict(const FeatureProvider& inputs)
{
    Result<std::vector<int32_t>> ids = values<int32_t>(inputs, m_description.inputs[0]);
    Result<std::vector<int32_t>> mask = values<int32_t>(inputs, m_description.inputs[1]);
    Result<std::vector<float>> voice = values<float>(inputs, m_description.inputs[2]);
    Result<std::vector<float>> phases = values<float>(inputs, m_description.inputs[3]);
    // When ids is good, the mask must be the one that failed; the voice and phases pair below
    // works the same way.
    if (!ids || !mask)
        return ids ? mask.error() : ids.error();
    if (!voice || !phases)
        return voice ? phases.error() : voice.error();
    // The real tokens are the leading run the mask marks; the rest is padding.
    size_t real = 0;
    // Stops at the first zero: a mask of 1 1 1 0 1 gives 3 real tokens, and the last 1 is ignored.
    while (real < mask.value().size() && mask.value()[real] != 0)
        ++real;
    const std::vector<int32_t> tokens(ids.value().begin(), ids.value().begin() + long(real));
    // The second half of the voice row, from value number style on; the acoustic stage below gets
    // the whole row.
    const std::vector<float> prosody(voice.value().begin() + long(m_parameters.style), voice.value().end());
    Result<KokoroTextGraph::Durations> durations = m_text.durations(tokens, prosody, 1.0f);
    if (!durations)
        return durations.error();
    // The alignment is given the number of frames that fit in the fixed audio output, m_samples
    // divided by the samples per frame.
    const std::vector<int32_t> frames = KokoroAlignment::frames(durations.value().frames, m_samples / m_acoustic.samplesPerFrame());
    Result<std::vector<float>> audio = m_acoustic.audio(tokens, durations.value().features, frames, voice.value(), phases.value(), {});
    if (!audio)
        return audio.error();
    Result<MultiArray> padded = MultiArray::make({1, m_samples}, ElementType::float32);
    Result<MultiArray> length = MultiArray::make({1}, ElementType::int32);
    if (!padded || !length)
        return padded ? length.error() : padded.error();
    // The array keeps its full m_samples length however short the speech is, so the second output
    // carries the number of samples that are audio. The copy needs at most m_samples values.
    std::copy(audio.value().begin(), audio.value().end(), static_cast<float*>(padded.value().data()));
    length.value().setValue(0, double(audio.value().size()));
    return DictionaryFeatureProvider({{"audio", FeatureValue(padded.value())}, {"audio_length_samples", FeatureValue(length.value())}});
}

}
