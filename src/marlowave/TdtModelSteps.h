#pragma once

#include "EncoderFrameView.h"
#include "ReusableJointInput.h"
#include "Result.h"
#include "TdtDecoderState.h"

#include <mlrt/DictionaryFeatureProvider.h>
#include <mlrt/Model.h>
#include <mlrt/PredictionOptions.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The decoder and joint network steps of one decoding call, over buffers made once for the call.
class TdtModelSteps {
public:
    struct JointDecision {
        std::int64_t token = 0;
        float confidence = 0;
        int frames = 0;
    };

    static Result<TdtModelSteps> make(std::int64_t encoderHidden, std::int64_t decoderHidden);

    // Runs the decoder network on a label; the state's arrays receive the new LSTM values in place.
    Result<mlrt::MultiArray> decoderStep(std::int64_t label, TdtDecoderState& state, const mlrt::Model& decoder);
    Status prepareDecoderStep(const mlrt::MultiArray& projection) const;
    Result<JointDecision> jointStep(std::int64_t frame, const EncoderFrameView& view, const mlrt::Model& joint,
                                    const std::vector<int>& durationBins);

    // Copies the projection's values into a [1, decoderHidden, 1] float buffer after checking its layout.
    static Status prepareDecoderStep(const mlrt::MultiArray& projection, const mlrt::MultiArray& decoderStep,
                                     std::int64_t decoderHidden);
    static Result<int> durationForBin(std::int64_t bin, const std::vector<int>& durationBins);
    static Result<mlrt::MultiArray> requiredMultiArray(const mlrt::DictionaryFeatureProvider& provider, const std::string& name,
                                                       const std::string& message);
    static float confidenceOf(float probability);
    // A runtime failure as the package's error, its message unchanged.
    static Error predictionError(const mlrt::Error& error);

private:
    TdtModelSteps() = default;

    std::int64_t m_decoderHidden = 0;
    mlrt::MultiArray m_targets;
    mlrt::MultiArray m_targetLength;
    mlrt::MultiArray m_encoderStep;
    mlrt::MultiArray m_decoderStep;
    mlrt::MultiArray m_tokenId;
    mlrt::MultiArray m_tokenProbability;
    mlrt::MultiArray m_duration;
    std::optional<ReusableJointInput> m_jointInput;
    mlrt::PredictionOptions m_options;
};

}
