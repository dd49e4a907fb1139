/*
 * Turns one window of encoder frames into tokens by alternating two networks: the joint network
 * picks a token and a duration for a frame, and the decoder network is run on each emitted token
 * to give the next projection. The search walks a frame index from a start carried over from the
 * previous window up to the end of the real audio. On the last window a bounded tail loop probes
 * the final frames for remaining tokens. Label, cached projection and frame overshoot are left in
 * the decoder state, so windows must be decoded in order with the same state.
 */
#include "TdtDecoderV3.h"

#include "EncoderFrameView.h"
#include "TdtModelSteps.h"

#include <algorithm>

namespace marlowave {

namespace {

// The joint inputs are laid out as [1, width, 1], so the width is axis 1. A missing input, another
// rank or a non-positive size gives the fallback.
std::int64_t jointInputWidth(const mlrt::Model& jointModel, const std::string& name, std::int64_t fallback)
{
    auto input = jointModel.modelDescription().input(name);
    if (!input || input->shape.size() != 3 || input->shape[1] <= 0)
        return fallback;
    return input->shape[1];
}

// The moving parts of one decoding call.
struct Search {
    const TdtConfig& config;
    const mlrt::Model& decoder;
    const mlrt::Model& joint;
    TdtDecoderState& state;
    const EncoderFrameView& view;
    TdtModelSteps& steps;
    TdtHypothesis& hypothesis;
    std::int64_t globalFrameOffset;
    // The last emitted or carried token, or the blank when there is none; hasLabel tells the two
    // apart so the blank is not saved as a last token.
    std::int64_t label = 0;
    bool hasLabel = false;

    // The cached projection, or a decoder run on the label that is used once and not cached.
    Status loadProjection()
    {
        // Each emit refills this cache, so the main loop can need the decoder run below only on
        // its first pass.
        if (state.predictorOutput)
            return steps.prepareDecoderStep(*state.predictorOutput);
        auto projection = steps.decoderStep(label, state, decoder);
        if (!projection)
            return projection.error();
        return steps.prepareDecoderStep(projection.value());
    }

    // Keeps the token, timestamp and confidence lists the same length, then runs the decoder at
    // once so the next joint step is conditioned on this token.
    Status emit(std::int64_t token, float confidence, std::int64_t frame)
    {
        hypothesis.ySequence.push_back(token);
        hypothesis.timestamps.push_back(globalFrameOffset + frame);
        hypothesis.tokenConfidences.push_back(confidence);
        hypothesis.score += confidence;
        label = token;
        hasLabel = true;
        auto projection = steps.decoderStep(token, state, decoder);
        if (!projection)
            return projection.error();
        state.predictorOutput = projection.value();
        return std::nullopt;
    }
};

}

TdtDecoderV3::TdtDecoderV3(ASRConfig config)
    : m_logger("TDT"), m_config(std::move(config))
{
}

std::int64_t TdtDecoderV3::encoderHiddenSize(const mlrt::Model& jointModel)
{
    return jointInputWidth(jointModel, "encoder_step", 1024);
}

std::int64_t TdtDecoderV3::decoderHiddenSize(const mlrt::Model& jointModel)
{
    return jointInputWidth(jointModel, "decoder_step", 640);
}

Result<TdtHypothesis> TdtDecoderV3::decode(const Input& input, const mlrt::Model& decoderModel, const mlrt::Model& jointModel,
                                           TdtDecoderState& decoderState) const
{
    const TdtConfig& config = m_config.tdtConfig;
    TdtHypothesis hypothesis;
    hypothesis.decState = decoderState;
    hypothesis.lastToken = decoderState.lastToken;
    // Windows shorter than two frames yield no tokens and leave the carried state as it was.
    if (input.encoderSequenceLength < 2)
        return hypothesis;
    auto view = EncoderFrameView::make(input.encoderOutput, input.encoderSequenceLength, encoderHiddenSize(jointModel));
    if (!view)
        return view.error();

    // Picks the first frame. Without a carried jump it is the context adjustment; otherwise the
    // two are added and clamped at 0, so a jump of 3 with an adjustment of -5 starts at 0. A jump
    // of exactly 0 with no adjustment starts at frame 25 instead.
    std::int64_t t = 0;
    if (!decoderState.timeJump)
        t = input.contextFrameAdjustment;
    else if (*decoderState.timeJump == 0 && input.contextFrameAdjustment == 0)
        t = 25;
    else
        t = std::max<std::int64_t>(0, input.contextFrameAdjustment + *decoderState.timeJump);
    // E is the exclusive end, cut to the real audio so padding frames are not decoded; L is the
    // last frame that may be read.
    const std::int64_t E = std::min(input.encoderSequenceLength, input.actualAudioFrames);
    const std::int64_t L = E - 1;
    if (t >= E)
        return hypothesis;

    auto steps = TdtModelSteps::make(view->hiddenSize, decoderHiddenSize(jointModel));
    if (!steps)
        return steps.error();
    Search search{config, decoderModel, jointModel, decoderState, view.value(), steps.value(), hypothesis, input.globalFrameOffset};

    // Both must be missing: a window that emitted nothing leaves no last token but does leave a
    // projection, and must continue rather than start over.
    if (!decoderState.lastToken && !decoderState.predictorOutput) {
        // A new start: zero the carried arrays in place and prime them with the blank.
        resetData(decoderState.hiddenState, 0);
        resetData(decoderState.cellState, 0);
        auto primed = steps->decoderStep(config.blankId, decoderState, decoderModel);
        if (!primed)
            return primed.error();
        decoderState.predictorOutput = primed.value();
        hypothesis.decState = decoderState;
        // The state in the hypothesis shares the primed arrays but does not carry the projection.
        hypothesis.decState->predictorOutput.reset();
    }
    search.hasLabel = decoderState.lastToken.has_value();
    search.label = decoderState.lastToken.value_or(config.blankId);

    std::int64_t lastEmissionFrame = -1;
    int emissionsAtFrame = 0;
    int tokensThisCall = 0;
    while (t < E) {
        if (Status loaded = search.loadProjection(); loaded)
            return *loaded;
        auto decision = steps->jointStep(std::min(t, L), view.value(), jointModel, config.durationBins);
        if (!decision)
            return decision.error();
        std::int64_t frame = t;
        auto stepOf = [&](const TdtModelSteps::JointDecision& d) {
            // A blank with duration 0 still moves one frame, otherwise the blank loop below would
            // never advance. A real token may keep duration 0, which allows several tokens on one
            // frame.
            return d.token == config.blankId && d.frames == 0 ? 1 : d.frames;
        };
        std::int64_t next = t + stepOf(decision.value());
        // Blanks do not change the projection, so a run of them needs only joint steps. For
        // example, a blank at frame 10 with duration 3 moves the probe to frame 13, and frame then
        // names the place where the next decision was made.
        while (next < E && decision->token == config.blankId) {
            frame = next;
            decision = steps->jointStep(std::min(next, L), view.value(), jointModel, config.durationBins);
            if (!decision)
                return decision.error();
            next = frame + stepOf(decision.value());
        }
        if (next >= E || decision->token == config.blankId) {
            t = next;
            break;
        }
        // With the default of 150, the 151st token ends the window and is not emitted.
        if (++tokensThisCall > config.maxTokensPerChunk) {
            t = next;
            break;
        }
        if (Status emitted = search.emit(decision->token, decision->confidence, frame); emitted)
            return *emitted;
        bool forceAdvance = false;
        // Counts tokens emitted on the same frame. With a limit of 10 the first sets the count to
        // 1 and the tenth reaches the limit, which forces the search onward.
        if (frame == lastEmissionFrame) {
            forceAdvance = ++emissionsAtFrame >= config.maxSymbolsPerStep;
        } else if (config.maxSymbolsPerStep <= 1) {
            forceAdvance = true;
        } else {
            emissionsAtFrame = 1;
            lastEmissionFrame = frame;
        }
        if (forceAdvance) {
            // The extra frame breaks a run of zero durations: at frame 40 next is also 40, so the
            // search resumes at 41.
            t = next + 1;
            lastEmissionFrame = -1;
            emissionsAtFrame = 0;
        } else {
            t = next;
        }
    }

    // Flushes tokens still pending at the end of the recording. It stops after maxSymbolsPerStep
    // rounds or consecutiveBlankLimit blanks in a row, and an emitted token restarts the blank
    // count.
    if (input.isLastChunk && config.maxSymbolsPerStep > 0) {
        const std::int64_t lastViewFrame = view->count - 1;
        const std::int64_t candidates[] = {0, std::min(L, lastViewFrame), std::min(std::max<std::int64_t>(0, E - 2), lastViewFrame)};
        int consecutiveBlanks = 0;
        for (int i = 0; i < config.maxSymbolsPerStep && consecutiveBlanks < config.consecutiveBlankLimit; ++i) {
            if (Status loaded = search.loadProjection(); loaded)
                return *loaded;
            // Rotates over the current, last and second-to-last frames. With E, t and the view's
            // count all 100, the probes are 99, 99, 98, and then the cycle repeats. The first
            // entry of candidates is only a placeholder, since the rotation uses t there.
            const std::int64_t frame = i % 3 == 0 ? std::min(t, lastViewFrame) : candidates[i % 3];
            auto decision = steps->jointStep(frame, view.value(), jointModel, config.durationBins);
            if (!decision)
                return decision.error();
            if (decision->token == config.blankId) {
                ++consecutiveBlanks;
            } else {
                if (Status emitted = search.emit(decision->token, decision->confidence, std::min(t, L)); emitted)
                    return *emitted;
                consecutiveBlanks = 0;
            }
            // Advances by at least one frame but stops at E, which keeps the timestamps of tail
            // tokens inside the window.
            t = std::min<std::int64_t>(t + std::max(decision->frames, 1), E);
        }
        decoderState.predictorOutput.reset();
    }

    decoderState.lastToken = search.hasLabel ? std::optional<std::int64_t>(search.label) : std::nullopt;
    if (decoderState.lastToken && clearsCachedProjection(*decoderState.lastToken))
        decoderState.predictorOutput.reset();
    if (input.isLastChunk)
        decoderState.timeJump.reset();
    else
        decoderState.timeJump = t - E;
    hypothesis.lastToken = decoderState.lastToken;
    return hypothesis;
}

}
