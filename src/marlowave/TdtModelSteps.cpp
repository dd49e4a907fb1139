/*
 * Runs single steps of the decoder and joint networks on buffers that are allocated once and
 * reused for each step. A decoder step feeds one label and the recurrent state and returns a
 * projection, which must be copied into the shared decoder buffer before a joint step. The joint
 * step fills the matching encoder buffer with one frame and reads back a token, a confidence and a
 * duration. Model failures become prediction errors, and unexpected shapes, types or indices
 * become processing errors instead of being read blindly.
 */
#include "TdtModelSteps.h"

#include "ANEOptimizer.h"
#include "ASRError.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

namespace marlowave {

namespace {

// Formats a shape for error messages: {1, 640, 1} becomes "1x640x1", and an empty shape gives an
// empty string.
std::string joinedWithX(const std::vector<std::int64_t>& shape)
{
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? "x" : "") + std::to_string(shape[i]);
    return text;
}

// Allocates without the alignment step and maps a failure to allocationFailed, keeping the
// library's message.
Result<mlrt::MultiArray> plainArray(std::vector<std::int64_t> shape, mlrt::ElementType type)
{
    auto array = mlrt::MultiArray::make(std::move(shape), type);
    if (!array)
        return Error{Error::Kind::allocationFailed, array.error().message};
    return array.value();
}

// Only outputs the model describes with the buffer's shape get a backing; any other output comes back
// as the model made it, so its absence or shape is reported by the checks of the step.
std::map<std::string, mlrt::MultiArray> backingsFor(const mlrt::Model& model, std::map<std::string, mlrt::MultiArray> candidates)
{
    // An output the model does not describe counts as a mismatch, so its candidate is dropped too.
    std::erase_if(candidates, [&](const auto& entry) {
        auto output = model.modelDescription().output(entry.first);
        return !output || output->shape != entry.second.shape();
    });
    return candidates;
}

}

Error TdtModelSteps::predictionError(const mlrt::Error& error)
{
    return Error{Error::Kind::prediction, error.message};
}

// Allocates all the buffers up front and returns the first failure, so a returned object has each
// of them. The hidden sizes must match what the joint network takes, since they fix the shapes of
// its two inputs.
Result<TdtModelSteps> TdtModelSteps::make(std::int64_t encoderHidden, std::int64_t decoderHidden)
{
    TdtModelSteps steps;
    steps.m_decoderHidden = decoderHidden;
    struct Buffer {
        mlrt::MultiArray* array;
        std::vector<std::int64_t> shape;
        mlrt::ElementType type;
        bool aligned;
    };
    // The two joint inputs come from the aligned allocator; the small label and result arrays are
    // plain.
    const Buffer buffers[] = {
        {&steps.m_targets, {1, 1}, mlrt::ElementType::int32, false},
        {&steps.m_targetLength, {1}, mlrt::ElementType::int32, false},
        {&steps.m_encoderStep, {1, encoderHidden, 1}, mlrt::ElementType::float32, true},
        {&steps.m_decoderStep, {1, decoderHidden, 1}, mlrt::ElementType::float32, true},
        {&steps.m_tokenId, {1, 1, 1}, mlrt::ElementType::int32, false},
        {&steps.m_tokenProbability, {1, 1, 1}, mlrt::ElementType::float32, false},
        {&steps.m_duration, {1, 1, 1}, mlrt::ElementType::int32, false},
    };
    for (const Buffer& buffer : buffers) {
        auto made = buffer.aligned ? ANEOptimizer::createAlignedArray(buffer.shape, buffer.type) : plainArray(buffer.shape, buffer.type);
        if (!made)
            return made.error();
        *buffer.array = made.value();
    }
    // Each decoder step feeds exactly one label, so the length is set here once and never changes.
    steps.m_targetLength.setValue(0, 1);
    // Built once from the two step buffers. Later steps only rewrite the contents of those
    // buffers, so this must come after their allocation.
    steps.m_jointInput.emplace(steps.m_encoderStep, steps.m_decoderStep);
    return steps;
}

// Advances the recurrent state by one label, so calling it twice with the same label is not the
// same as calling it once. The returned projection has not yet been copied into the joint input.
Result<mlrt::MultiArray> TdtModelSteps::decoderStep(std::int64_t label, TdtDecoderState& state, const mlrt::Model& decoder)
{
    m_targets.setValue(0, double(label));
    const mlrt::DictionaryFeatureProvider inputs({{"targets", mlrt::FeatureValue(m_targets)},
                                                  {"target_length", mlrt::FeatureValue(m_targetLength)},
                                                  {"h_in", mlrt::FeatureValue(state.hiddenState)},
                                                  {"c_in", mlrt::FeatureValue(state.cellState)}});
    // Offers the state's own arrays as output storage, so new values can land where the old ones
    // were without another allocation.
    m_options.outputBackings = backingsFor(decoder, {{"h_out", state.hiddenState}, {"c_out", state.cellState}});
    auto output = decoder.predict(inputs, m_options);
    if (!output)
        return predictionError(output.error());
    // Needed even with backings: when a shape did not match, the model returns its own arrays and
    // the state has to adopt them.
    state.update(output.value());
    return requiredMultiArray(output.value(), "decoder", "Invalid decoder output");
}

Status TdtModelSteps::prepareDecoderStep(const mlrt::MultiArray& projection) const
{
    return prepareDecoderStep(projection, m_decoderStep, m_decoderHidden);
}

// Validates the projection's layout fully before copying, so an error leaves the step buffer
// unchanged.
Status TdtModelSteps::prepareDecoderStep(const mlrt::MultiArray& projection, const mlrt::MultiArray& decoderStep,
                                         std::int64_t decoderHidden)
{
    const auto& shape = projection.shape();
    if (shape.size() != 3)
        return ASRError::processingFailed("Invalid decoder projection rank: " + bracketedShape(shape));
    if (shape[0] != 1)
        return ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    if (projection.type() != mlrt::ElementType::float32)
        return ASRError::processingFailed("Unsupported decoder projection type: " + std::string(mlrt::elementTypeName(projection.type())));
    if (decoderStep.type() != mlrt::ElementType::float32 || decoderStep.shape() != std::vector<std::int64_t>{1, decoderHidden, 1})
        return ASRError::processingFailed("Prepared decoder step shape mismatch: " + joinedWithX(decoderStep.shape()));
    std::size_t hiddenAxis = 0;
    std::size_t timeAxis = 0;
    // Accepts both layouts: with 640 units, [1, 1, 640] has the hidden axis last and [1, 640, 1]
    // has it in the middle. The last axis is tried first.
    if (shape[2] == decoderHidden) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else if (shape[1] == decoderHidden) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else {
        return ASRError::processingFailed("Decoder projection hidden size mismatch: " + bracketedShape(shape));
    }
    if (shape[timeAxis] != 1)
        return ASRError::processingFailed("Decoder projection time axis must be 1: " + bracketedShape(shape));
    // The destination step is read from the array instead of being taken as 1, because the layout
    // is the allocator's choice.
    const std::int64_t destinationStride = decoderStep.strides()[1];
    if (!std::in_range<std::int32_t>(destinationStride))
        return ASRError::processingFailed("Decoder destination stride exceeds supported range");
    const auto& strides = projection.strides();
    const std::int64_t hiddenStride = strides[hiddenAxis];
    // A negative stride would put the first element at the far end of its axis. Both axes were
    // checked to have size 1, so the result here is 0.
    const std::int64_t base = (strides[0] < 0 ? strides[0] * (shape[0] - 1) : 0)
        + (strides[timeAxis] < 0 ? strides[timeAxis] * (shape[timeAxis] - 1) : 0);
    const std::int64_t last = (decoderHidden - 1) * hiddenStride;
    // Checks the lowest and highest offsets before any pointer is formed. With 640 units and
    // stride 1 the last offset is 639, which fits a count of 640; stride 2 would need 1278 and is
    // refused, as is a negative stride.
    if (base + std::min<std::int64_t>(0, last) < 0 || base + std::max<std::int64_t>(0, last) >= projection.count())
        return ASRError::processingFailed("Decoder projection stride exceeds buffer bounds");
    const float* source = static_cast<const float*>(projection.data()) + base;
    auto* destination = static_cast<float*>(decoderStep.data());
    if (hiddenStride == 1 && destinationStride == 1) {
        // Nothing needs copying when the projection already lives in the step buffer.
        if (source != destination)
            std::memmove(destination, source, std::size_t(decoderHidden) * sizeof(float));
        return std::nullopt;
    }
    if (!std::in_range<std::int32_t>(hiddenStride))
        return ASRError::processingFailed("Decoder projection stride exceeds supported range");
    for (std::int64_t i = 0; i < decoderHidden; ++i)
        destination[i * destinationStride] = source[i * hiddenStride];
    return std::nullopt;
}

// Expects prepareDecoderStep to have filled the decoder buffer already. That content stays valid
// over many frames, so a run of blanks needs no new preparation.
Result<TdtModelSteps::JointDecision> TdtModelSteps::jointStep(std::int64_t frame, const EncoderFrameView& view,
                                                              const mlrt::Model& joint, const std::vector<int>& durationBins)
{
    if (Status copied = view.copyFrame(frame, static_cast<float*>(m_encoderStep.data()), m_encoderStep.strides()[1]); copied)
        return *copied;
    // Replaces the backings left by a decoder step, since both networks share one options object.
    m_options.outputBackings = backingsFor(joint, {{"token_id", m_tokenId}, {"token_prob", m_tokenProbability}, {"duration", m_duration}});
    auto output = joint.predict(*m_jointInput, m_options);
    if (!output)
        return predictionError(output.error());
    auto token = requiredMultiArray(output.value(), "token_id", "Joint decision output missing token_id");
    if (!token)
        return token.error();
    auto probability = requiredMultiArray(output.value(), "token_prob", "Joint decision output missing token_prob");
    if (!probability)
        return probability.error();
    auto duration = requiredMultiArray(output.value(), "duration", "Joint decision output missing duration");
    if (!duration)
        return duration.error();
    // Each output must hold a single element because only index 0 is read below.
    if (token->count() != 1 || probability->count() != 1 || duration->count() != 1)
        return ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    // The network returns an index into the bins, not a number of frames.
    auto frames = durationForBin(std::int64_t(duration->value(0)), durationBins);
    if (!frames)
        return frames.error();
    return JointDecision{std::int64_t(token->value(0)), confidenceOf(float(probability->value(0))), frames.value()};
}

// With bins {0, 1, 2, 3, 4}, bin 4 gives 4 frames, while -1 and 5 are errors. An empty list
// refuses every index.
Result<int> TdtModelSteps::durationForBin(std::int64_t bin, const std::vector<int>& durationBins)
{
    if (bin < 0 || bin >= std::int64_t(durationBins.size()))
        return ASRError::processingFailed("Duration bin index out of range: " + std::to_string(bin));
    return durationBins[std::size_t(bin)];
}

Result<mlrt::MultiArray> TdtModelSteps::requiredMultiArray(const mlrt::DictionaryFeatureProvider& provider,
                                                           const std::string& name, const std::string& message)
{
    auto array = provider.multiArray(name);
    if (!array)
        return ASRError::processingFailed(message);
    return *array;
}

float TdtModelSteps::confidenceOf(float probability)
{
    // Without this check positive infinity would be clamped to 1 and pass as full confidence.
    // Finite values are limited to 0 through 1, so 1.2 becomes 1.
    if (!std::isfinite(probability))
        return 0;
    return std::min(1.0f, std::max(0.0f, probability));
}

}
