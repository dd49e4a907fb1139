// The runtime's model families on the named software device against the processor: the same generated
// weights and input give the same tokens, and a device that fails leaves the work to the processor.
#include "ConvertedModelFixture.h"
#include "ParakeetModelSet.h"
#include "ParakeetTestFile.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include "mlrt/Log.h"
#include "mlrt/Model.h"
#include "mlrt/parakeet/ParakeetConverter.h"
#include "mlrt/whisper/DecoderState.h"
#include "mlrt/whisper/WhisperTokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <mutex>

using namespace mlrt;

namespace {

// Both sides load with this count, so a difference in results never comes from the thread count.
constexpr int threads = 2;

// The runtime's log lines while it lives.
class LogLines {
public:
    // The sink holds a pointer to this object, so the object must stay where it was built; the
    // mutex member helps, as it makes the class neither copyable nor movable.
    LogLines()
    {
        Log::setSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_text += line + "\n";
        });
    }
    // The sink goes before the members do, as a later line would otherwise be written into a
    // destroyed string. It is cleared, not set back to an earlier one, so two of these must not
    // overlap.
    ~LogLines() { Log::setSink(nullptr); }
    // Returns a copy made under the lock, so a test may read it while the runtime can still log.
    std::string text()
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// The largest gap between two arrays' values, and the range of the first.
struct Gap {
    double worst = 0;
    double range = 0;
    // The gap as a part of the range, so one limit suits arrays of any scale: a gap of 0.02 over a
    // range of 8 gives 0.0025. When all reference values are equal the range is 0, and the gap
    // itself is returned in place of a division by zero.
    double share() const { return range > 0 ? worst / range : worst; }
};

// The range comes from the reference alone, so the processor's array goes first. Unequal counts
// fail the test but do not stop it; the loop then covers only the values both arrays have.
Gap gapOf(const MultiArray& reference, const MultiArray& other)
{
    Gap gap;
    double lowest = INFINITY, highest = -INFINITY;
    EXPECT_EQ(reference.count(), other.count());
    for (int64_t i = 0; i < std::min(reference.count(), other.count()); ++i) {
        gap.worst = std::max(gap.worst, std::abs(reference.value(i) - other.value(i)));
        lowest = std::min(lowest, reference.value(i));
        highest = std::max(highest, reference.value(i));
    }
    gap.range = highest - lowest;
    return gap;
}

// The strict comparison keeps the first of equal values, so {1, 3, 3} gives 1 on either side. An
// empty array gives 0.
int64_t argmax(const MultiArray& values)
{
    int64_t best = 0;
    for (int64_t i = 1; i < values.count(); ++i)
        best = values.value(i) > values.value(best) ? i : best;
    return best;
}

// The three Whisper models of the tiny generated model, on one side.
struct WhisperSide {
    Model mel, encoder, decoder;

    // Both sides read the same converted files from the shared fixture, so only the compute units
    // differ.
    static WhisperSide load(ComputeUnits units)
    {
        const ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
        const auto one = [&](const char* name) {
            mlrt::Result<Model> model = Model::load(fixture.model(name), ModelConfiguration{units, threads});
            EXPECT_TRUE(model) << model.error().message;
            return model.value();
        };
        // The order must follow the members' order: all three are of one type, so a swap would
        // still compile.
        return {one("MelSpectrogram"), one("AudioEncoder"), one("TextDecoder")};
    }

    // Runs the mel model and then the encoder, both of this side, so a gap in the result holds
    // what both stages add.
    MultiArray embeddings() const
    {
        const std::vector<float> samples = ConvertedModelFixture::audio();
        MultiArray audio = MultiArray::make({480000}, ElementType::float32).value();
        // Copies as many samples as the fixture gives, which must not be more than the 480000 the
        // array holds.
        std::memcpy(audio.data(), samples.data(), samples.size() * sizeof(float));
        const auto features = mel.predict(DictionaryFeatureProvider({{"audio", FeatureValue(audio)}}));
        EXPECT_TRUE(features) << features.error().message;
        const auto embeds = encoder.predict(
            DictionaryFeatureProvider({{"melspectrogram_features", FeatureValue(*features.value().multiArray("melspectrogram_features"))}}));
        EXPECT_TRUE(embeds) << embeds.error().message;
        return *embeds.value().multiArray("encoder_output_embeds");
    }

    // Greedy decoding from the start of a transcript, each step's logits kept.
    struct Decoded {
        std::vector<int32_t> tokens;
        // One entry for each prediction, prompt included, so the entry at index p belongs to
        // position p.
        std::vector<MultiArray> logits;
    };

    // Feeds one token at a time. The steps count every prediction, those over the prompt too, and
    // no token ends the loop early, so both sides make the same number of predictions unless one
    // fails.
    Decoded decode(const MultiArray& embeds, int steps) const
    {
        const WhisperTokens names = WhisperTokens::forVocabulary(51865);
        // Made anew for each call, so one decoding leaves nothing behind for the next.
        DecoderState state = DecoderState::make(decoder.modelDescription()).value();
        Decoded decoded{{names.startOfTranscript, names.firstLanguage, names.transcribe, names.noTimestamps}, {}};
        for (int32_t position = 0; position < int32_t(decoded.tokens.size()) && position < steps; ++position) {
            auto outputs = decoder.predict(*state.inputs(decoded.tokens[size_t(position)], position, embeds));
            EXPECT_TRUE(outputs) << outputs.error().message;
            // The expectation above records the failure but does not return, and there are no
            // outputs to read below. The caller gets the shorter result.
            if (!outputs)
                break;
            decoded.logits.push_back(*outputs.value().multiArray("logits"));
            // Must come before the next round, which builds its inputs from this state.
            state.store(outputs.value(), position);
            // Within the prompt the next token is already known and the prediction adds none: at
            // position 0 the check compares 1 with 4. At position 3 it compares 4 with 4, and from
            // there on each step appends the token that the next one feeds.
            if (position + 1 == int32_t(decoded.tokens.size()))
                decoded.tokens.push_back(int32_t(argmax(decoded.logits.back())));
        }
        return decoded;
    }
};

// Positions 0 to 11: the first three only feed the prompt, and the nine from position 3 on each
// choose a token, so a full run ends with 13 tokens and 12 sets of logits.
constexpr int decodedSteps = 12;

// Each side decodes its own embeddings, so the encoder's small differences also pass through the
// decoder before the tokens are compared.
TEST(MlrtDeviceTest, whisperDecodesTheSameTokensOnTheDeviceAsOnTheProcessor)
{
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    const WhisperSide processor = WhisperSide::load(ComputeUnits::cpuOnly);
    const WhisperSide device = WhisperSide::load(ComputeUnits::cpuAndGPU);
    EXPECT_EQ(processor.encoder.device(), "the processor (the settings keep it on the processor)");
    for (const Model* model : {&device.encoder, &device.decoder}) {
        EXPECT_NE(model->device().find("llvmpipe"), std::string::npos) << model->device();
        EXPECT_EQ(model->backendName(), "Vulkan0");
    }

    const MultiArray processorEmbeds = processor.embeddings();
    const MultiArray deviceEmbeds = device.embeddings();
    const Gap embeds = gapOf(processorEmbeds, deviceEmbeds);
    const WhisperSide::Decoded expected = processor.decode(processorEmbeds, decodedSteps);
    const WhisperSide::Decoded found = device.decode(deviceEmbeds, decodedSteps);
    EXPECT_EQ(found.tokens, expected.tokens);
    Gap logits;
    // Keeps the step with the largest share, not the largest plain gap, since that is what the
    // limit below is set on. The shorter length bounds the loop because a failed prediction ends a
    // decoding early.
    for (size_t step = 0; step < std::min(expected.logits.size(), found.logits.size()); ++step) {
        const Gap gap = gapOf(expected.logits[step], found.logits[step]);
        logits = gap.share() > logits.share() ? gap : logits;
    }
    // The processor's GELU reads a half-precision table where the device computes it, and the two sum the
    // half-precision products of matrices and attention in other orders; over the encoder's layers that
    // measured 2.8e-3 of the embeddings' range and 2.5e-4 of a step's logit range on llvmpipe, with the
    // same tokens.
    EXPECT_LT(embeds.share(), 1e-2);
    // Both limits leave room above the measured values, about four times here (1e-3 against
    // 2.5e-4) and about three and a half times for the embeddings.
    EXPECT_LT(logits.share(), 1e-3);
    // A device failure would have finished the work on the processor, matching it without the device.
    for (const Model* model : {&device.encoder, &device.decoder})
        EXPECT_NE(model->device().find("llvmpipe"), std::string::npos) << model->device();
    // Printed on success too, so the measured gaps can be compared with the limits when a driver
    // or kernel changes.
    std::cout << "whisper: embeddings gap " << embeds.worst << " of range " << embeds.range << ", worst logits gap "
              << logits.worst << " of range " << logits.range << "\n";
}

// Both decoders get the processor's embeddings, so on the device side only the decoder predicts
// and the loss falls in the middle of its steps. Equal tokens then show that the processor can go
// on from the state the device's steps left.
TEST(MlrtDeviceTest, aDeviceLostMidDecodingLeavesTheRestToTheProcessor)
{
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    const WhisperSide processor = WhisperSide::load(ComputeUnits::cpuOnly);
    const MultiArray embeds = processor.embeddings();
    const WhisperSide::Decoded expected = processor.decode(embeds, decodedSteps);

    // Declared before the device's models, so it is destroyed after them and can still take a line
    // they log on the way out.
    LogLines log;
    ScopedVariable fail("SCRIVORA_VULKAN_FAIL", "after:3");
    const WhisperSide device = WhisperSide::load(ComputeUnits::all);
    // Shows that the decoder did start on the device; otherwise a failure to start could pass for
    // one in the middle of the work.
    ASSERT_NE(device.decoder.device().find("llvmpipe"), std::string::npos) << device.decoder.device();
    const WhisperSide::Decoded found = device.decode(embeds, decodedSteps);
    EXPECT_EQ(found.tokens, expected.tokens);
    const std::string reason = "failed mid-prediction (SCRIVORA_VULKAN_FAIL=after:3)";
    EXPECT_TRUE(device.decoder.device().starts_with("the processor (Vulkan0 (")) << device.decoder.device();
    EXPECT_NE(device.decoder.device().find(reason), std::string::npos) << device.decoder.device();
    EXPECT_NE(log.text().find("Vulkan0 failed; the model goes on on the processor"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(reason), std::string::npos) << log.text();
}

// Here the device fails before any prediction. Loading must still succeed, with the reason kept in
// the device text and not returned as an error.
TEST(MlrtDeviceTest, aDeviceThatFailsToStartLeavesTheModelOnTheProcessor)
{
    ASSERT_EQ(ConvertedModelFixture::shared().problem(), "");
    ScopedVariable fail("SCRIVORA_VULKAN_FAIL", "1");
    mlrt::Result<Model> model = Model::load(ConvertedModelFixture::shared().model("AudioEncoder"), ModelConfiguration{ComputeUnits::all, threads});
    ASSERT_TRUE(model) << model.error().message;
    EXPECT_TRUE(model.value().device().starts_with("the processor (Vulkan0 (")) << model.value().device();
    EXPECT_NE(model.value().device().find("failed to start (SCRIVORA_VULKAN_FAIL=1)"), std::string::npos) << model.value().device();
    EXPECT_EQ(model.value().backendName(), "CPU");
}

// A tiny Parakeet model converted into our four folders, loaded on each side.
struct ParakeetSides {
    // Declared first and so destroyed last, after the models that were loaded from it.
    TempFolder folder;
    ParakeetTestFile file;
    // Empty when both sides loaded. A test must check it before it dereferences the two optionals.
    std::string problem;
    std::optional<ParakeetModelSet> processor, device;

    // A constructor cannot return an error, so each step that fails leaves its message in the
    // problem and ends the work there. The device side loads only after the processor side has,
    // which keeps the first message from being overwritten.
    ParakeetSides()
    {
        file.weightType = GGML_TYPE_F16;
        // A fixed seed, so each run generates the same weights and the measured gap stays
        // comparable.
        file.seed = 7;
        const std::string path = folder.file("tiny-parakeet.bin");
        if (!file.write(path)) {
            problem = "the test model could not be written";
            return;
        }
        if (mlrt::Status converted = ParakeetConverter::convert(path, folder.file("converted")); !converted) {
            problem = converted.error().message;
            return;
        }
        processor = ParakeetModelSet::load(folder.file("converted"), threads, problem, ComputeUnits::cpuOnly);
        if (processor)
            device = ParakeetModelSet::load(folder.file("converted"), threads, problem, ComputeUnits::cpuAndGPU);
    }
};

TEST(MlrtDeviceTest, parakeetFindsTheSameTokensOnTheDeviceAsOnTheProcessor)
{
    ParakeetSides sides;
    ASSERT_EQ(sides.problem, "");
    for (const Model* model : {&*sides.device->preprocessor, &*sides.device->encoder, &*sides.device->decoder, &*sides.device->joint})
        EXPECT_NE(model->device().find("llvmpipe"), std::string::npos) << model->device();
    const std::vector<float> audio = speechLike(64000, 21);
    // The search takes its limits from the generated file's own parameters, so they follow the
    // model if those change.
    const ParakeetModelSet::Search search{sides.file.parameters.vocabularySize, sides.file.parameters.maxSymbols, sides.file.durations};

    // Each encoder takes its own side's mel result, so the gap covers both stages.
    const MultiArray processorEncoded = *sides.processor->encoder->predict(sides.processor->mel(audio, 80000)).value().multiArray("encoder");
    const MultiArray deviceEncoded = *sides.device->encoder->predict(sides.device->mel(audio, 80000)).value().multiArray("encoder");
    const Gap encoded = gapOf(processorEncoded, deviceEncoded);
    // The device's matrix and attention kernels sum the half-precision products in another order and
    // precision than the processor's: measured 1.1e-3 of the range on llvmpipe, with the same tokens.
    EXPECT_LT(encoded.share(), 1e-2);
    std::cout << "parakeet: encoder gap " << encoded.worst << " of range " << encoded.range << "\n";

    // The search starts again from the audio and does not use the encodings above.
    const std::vector<ParakeetReference::Token> expected = sides.processor->greedy(audio, 80000, search);
    const std::vector<ParakeetReference::Token> found = sides.device->greedy(audio, 80000, search);
    for (const Model* model : {&*sides.device->encoder, &*sides.device->decoder, &*sides.device->joint})
        EXPECT_NE(model->device().find("llvmpipe"), std::string::npos) << model->device();
    // Two empty results would match without showing anything, and the loop below needs equal sizes
    // to index both.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].id, expected[i].id) << "token " << i;
        // The frame is compared too, since the same tokens found at other times would be a
        // different result.
        EXPECT_EQ(found[i].frame, expected[i].frame) << "token " << i;
    }
}

}
