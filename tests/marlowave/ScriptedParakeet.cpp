/*
 * Builds runnable models out of lambdas, so that the search code can be tested without real
 * weights. The position of the search travels inside the tensors: the encoder puts the frame index
 * and the decoder its label into value 0, and the joint reads both back and hands them to the
 * script. The lambdas share the log and the script with the struct through shared pointers, so a
 * test can read the log or replace the script after the models are built.
 */
#include "ScriptedParakeet.h"

#include <mlrt/ModelFamily.h>

#include <cmath>

using namespace mlrt;

namespace {

// Adapts a plain function to the runtime's model interface. Each prediction is one call of the
// stored function, whose result or error is passed on unchanged.
class Family : public ModelFamily {
public:
    explicit Family(std::function<Result<DictionaryFeatureProvider>(const FeatureProvider&)> run) : m_run(std::move(run)) {}
    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override { return m_run(inputs); }

private:
    std::function<Result<DictionaryFeatureProvider>(const FeatureProvider&)> m_run;
};

// The feature must be present and hold an array, since the lookup is dereferenced without a check.
// The models here ask for names they declare as inputs.
MultiArray input(const FeatureProvider& inputs, const std::string& name)
{
    return inputs.featureValue(name)->multiArray();
}

// Writes element 0 and leaves any others as allocated, which lets the joint also produce outputs
// with more elements than the search accepts.
MultiArray scalar(ElementType type, double value, std::vector<int64_t> shape = {1, 1, 1})
{
    MultiArray array = MultiArray::make(std::move(shape), type).value();
    array.setValue(0, value);
    return array;
}

// Joins a description with the function that does the work. The outputs the function returns have
// to match the description by hand; nothing here compares the two.
Model model(std::string family, std::vector<FeatureDescription> inputs, std::vector<FeatureDescription> outputs,
            std::function<Result<DictionaryFeatureProvider>(const FeatureProvider&)> run)
{
    return Model::fromFamily(ModelDescription{std::move(family), std::move(inputs), std::move(outputs)},
                             std::make_unique<Family>(std::move(run)));
}

constexpr int64_t any = FeatureDescription::variableExtent;

}

// Writes one value per frame, at hidden index 0. With 3 frames, positions (0, 0, 0), (0, 0, 1) and
// (0, 0, 2) hold 0, 1 and 2.
MultiArray ScriptedParakeet::encoderOutput(int64_t frames)
{
    MultiArray array = MultiArray::make({1, encoderHidden, frames}, ElementType::float32).value();
    for (int64_t t = 0; t < frames; ++t)
        array.setValueAt({0, 0, t}, double(t));
    return array;
}

// Passes the samples through as the mel features, so the encoder can work out its frame count from
// the number of samples.
Model ScriptedParakeet::preprocessor() const
{
    return model("test.preprocessor", {{"audio_signal", ElementType::float32, {1, any}}, {"audio_length", ElementType::int32, {1}}},
                 {{"mel", ElementType::float32, {1, any}}, {"mel_length", ElementType::int32, {1}}},
                 [log = this->log](const FeatureProvider& inputs) -> Result<DictionaryFeatureProvider> {
                     const MultiArray signal = input(inputs, "audio_signal");
                     const MultiArray length = input(inputs, "audio_length");
                     // The length and the size of the signal are logged separately, so a test can
                     // tell the stated audio length from the padded buffer around it.
                     log->audioLengths.push_back(int64_t(length.value(0)));
                     log->signalSizes.push_back(signal.count());
                     log->firstSamples.push_back(float(signal.value(0)));
                     return DictionaryFeatureProvider({{"mel", FeatureValue(signal)}, {"mel_length", FeatureValue(length)}});
                 });
}

Model ScriptedParakeet::encoder(int64_t frames) const
{
    return model("test.encoder", {{"mel", ElementType::float32, {1, any}}, {"mel_length", ElementType::int32, {1}}},
                 {{"encoder", ElementType::float32, {1, encoderHidden, any}}, {"encoder_length", ElementType::int32, {1}}},
                 [frames](const FeatureProvider& inputs) -> Result<DictionaryFeatureProvider> {
                     // 16,000 samples give 16,000 / 1280 = 12.5, so 13 frames. The whole mel array
                     // counts, padding included, and mel_length is not consulted. A given count of
                     // 0 is taken as it is; a negative one means that none was given.
                     const int64_t count = frames >= 0 ? frames : int64_t(std::ceil(double(input(inputs, "mel").count()) / 1280.0));
                     return DictionaryFeatureProvider({{"encoder", FeatureValue(encoderOutput(count))},
                                                       {"encoder_length", FeatureValue(scalar(ElementType::int32, double(count), {1}))}});
                 });
}

// Each run logs the label it was fed, so the log shows how often and in which order the search ran
// the decoder.
Model ScriptedParakeet::decoder() const
{
    const std::vector<int64_t> state{2, 1, decoderHidden};
    return model("test.decoder",
                 {{"targets", ElementType::int32, {1, 1}}, {"target_length", ElementType::int32, {1}},
                  {"h_in", ElementType::float32, state}, {"c_in", ElementType::float32, state}},
                 {{"decoder", ElementType::float32, {1, decoderHidden, 1}}, {"h_out", ElementType::float32, state},
                  {"c_out", ElementType::float32, state}},
                 [log = this->log, state](const FeatureProvider& inputs) -> Result<DictionaryFeatureProvider> {
                     const auto label = int64_t(input(inputs, "targets").value(0));
                     log->decoderLabels.push_back(label);
                     MultiArray projection = MultiArray::make({1, decoderHidden, 1}, ElementType::float32).value();
                     // float32 holds whole numbers up to 2^24 exactly, so a label such as 8192
                     // reaches the joint unchanged.
                     projection.setValue(0, double(label));
                     // Each run adds one to every state value, so tests can count runs in the state.
                     MultiArray hidden = MultiArray::make(state, ElementType::float32).value();
                     // New arrays are returned instead of the inputs being changed, so the
                     // caller's state moves on when it takes the outputs over, not before.
                     MultiArray cell = MultiArray::make(state, ElementType::float32).value();
                     const MultiArray hiddenIn = input(inputs, "h_in");
                     const MultiArray cellIn = input(inputs, "c_in");
                     for (int64_t i = 0; i < hidden.count(); ++i) {
                         hidden.setValue(i, hiddenIn.value(i) + 1);
                         cell.setValue(i, cellIn.value(i) + 1);
                     }
                     return DictionaryFeatureProvider(
                         {{"decoder", FeatureValue(projection)}, {"h_out", FeatureValue(hidden)}, {"c_out", FeatureValue(cell)}});
                 });
}

// Describes and returns just the requested outputs, so a test can leave one out or give it a wrong
// size and see how the search reports it.
Model ScriptedParakeet::joint(std::vector<std::pair<std::string, int64_t>> outputs) const
{
    if (outputs.empty())
        outputs = {{"token_id", 1}, {"token_prob", 1}, {"duration", 1}};
    std::vector<FeatureDescription> described;
    // A count of 1 gets the shape [1, 1, 1]; another count, such as 2, becomes the one-dimensional
    // shape [2]. Names other than token_prob are described as int32.
    for (const auto& [name, count] : outputs)
        described.push_back({name, name == "token_prob" ? ElementType::float32 : ElementType::int32,
                             count == 1 ? std::vector<int64_t>{1, 1, 1} : std::vector<int64_t>{count}});
    return model("test.joint",
                 {{"encoder_step", ElementType::float32, {1, encoderHidden, 1}}, {"decoder_step", ElementType::float32, {1, decoderHidden, 1}}},
                 described, [log = this->log, script = this->script, described](const FeatureProvider& inputs) -> Result<DictionaryFeatureProvider> {
                     const auto frame = int64_t(input(inputs, "encoder_step").value(0));
                     const auto label = int64_t(input(inputs, "decoder_step").value(0));
                     log->jointFrames.push_back(frame);
                     // The script is looked up at each run, so a replacement made between runs
                     // takes effect. It must be set before the first one, since calling an empty
                     // std::function throws std::bad_function_call.
                     const Decision decision = (*script)(frame, label);
                     std::map<std::string, FeatureValue> features;
                     for (const FeatureDescription& output : described) {
                         // A name other than token_id and token_prob receives the duration bin, as
                         // the last branch does not check for it.
                         const double value = output.name == "token_id" ? double(decision.token)
                             : output.name == "token_prob"              ? double(decision.probability)
                                                                        : double(decision.bin);
                         features.emplace(output.name, FeatureValue(scalar(output.type, value, output.shape)));
                     }
                     return DictionaryFeatureProvider(std::move(features));
                 });
}

marlowave::AsrModels ScriptedParakeet::models(marlowave::AsrModelVersion version) const
{
    std::map<int64_t, std::string> vocabulary;
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // written together, the "a" or "d" would become part of the escape. The letters "h" and "w"
    // are not hex digits and need no split.
    const char* pieces[] = {"\xE2\x96\x81he", "llo", "\xE2\x96\x81world", ",", "\xE2\x96\x81" "a", "b", "c", "\xE2\x96\x81" "d"};
    // Ids run from 1 to 8, so id 0, the default token of a decision, has no piece.
    for (int64_t i = 0; i < 8; ++i)
        vocabulary[i + 1] = pieces[i];
    return marlowave::AsrModels{preprocessor(), encoder(), decoder(), joint(), {}, vocabulary, version};
}
