/*
 * Fetches a model's signal and its length as one checked value, returning the first error it
 * meets.
 */
#include "SignalWithLength.h"

#include "mlrt/TensorCopy.h"

namespace mlrt {

Result<SignalWithLength> SignalWithLength::read(const FeatureProvider& inputs, const ModelDescription& description,
                                                const std::string& unit)
{
    Result<MultiArray> signal = TensorCopy::requireInput(inputs, description.inputs[0]);
    if (!signal)
        return signal.error();
    Result<MultiArray> length = TensorCopy::requireInput(inputs, description.inputs[1]);
    if (!length)
        return length.error();
    // The last dimension is the one that may vary, so it sets the limit for the length.
    const int64_t extent = signal.value().shape().back();
    const double given = length.value().value(0);
    // The negated form also refuses NaN, which would pass a test for being too small or too large.
    if (!(given >= 0 && given <= double(extent)))
        return Error{Error::Code::invalidInput, description.inputs[1].name + " holds " + std::to_string(given) +
                                                    ", outside 0 to the " + std::to_string(extent) + " " + unit + " given"};
    // A fractional length is cut down to a whole one.
    return SignalWithLength{signal.value(), extent, int64_t(given)};
}

}
