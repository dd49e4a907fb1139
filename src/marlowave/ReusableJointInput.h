/*
 * Serves two arrays, fixed at construction, to the runtime as named inputs, so one provider can be
 * used for many predictions.
 */
#pragma once

#include <mlrt/FeatureProvider.h>
#include <mlrt/MultiArray.h>

namespace marlowave {

// The joint network's inputs over two buffers whose contents change between predictions.
class ReusableJointInput : public mlrt::FeatureProvider {
public:
    ReusableJointInput(mlrt::MultiArray encoderStep, mlrt::MultiArray decoderStep)
        : m_encoderStep(std::move(encoderStep)), m_decoderStep(std::move(decoderStep)) {}

    // These names must match those featureValue answers to; a name listed here but not handled
    // there would yield nothing.
    std::vector<std::string> featureNames() const override { return {"decoder_step", "encoder_step"}; }
    std::optional<mlrt::FeatureValue> featureValue(const std::string& name) const override
    {
        if (name == "encoder_step")
            return mlrt::FeatureValue(m_encoderStep);
        if (name == "decoder_step")
            return mlrt::FeatureValue(m_decoderStep);
        // An unknown name is answered with no value rather than an error.
        return std::nullopt;
    }

private:
    mlrt::MultiArray m_encoderStep;
    mlrt::MultiArray m_decoderStep;
};

}
