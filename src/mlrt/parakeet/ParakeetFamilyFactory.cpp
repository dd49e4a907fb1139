/*
 * Turns a GGUF file and its description into one of four model families. The settings are read
 * first, because the expected description and tensor list are both derived from them, and
 * construction starts only once both comparisons pass. The encoder, decoder and joint take over
 * the shared weights, while the preprocessor is built from the window and filterbank alone.
 */
#include "ParakeetFamilyFactory.h"

#include "ParakeetDecoderFamily.h"
#include "ParakeetEncoderFamily.h"
#include "ParakeetFamilies.h"
#include "ParakeetJointFamily.h"
#include "ParakeetPreprocessorFamily.h"

namespace mlrt::ParakeetFamilyFactory {

namespace {

Error invalid(const std::string& message)
{
    return Error{Error::Code::invalidModel, message};
}

// Yields 0 for a window that is absent or not one-dimensional, so create can ask for the tensor
// list without testing for the window itself.
int64_t windowLength(const GgufFile& file)
{
    const GgufTensor* window = file.tensor(ParakeetFamilies::windowTensor);
    return window && window->ne.size() == 1 ? window->ne[0] : 0;
}

Result<std::unique_ptr<ModelFamily>> preprocessor(const ParakeetHyperParameters& p, const ModelDescription& description,
                                                  const Weights& weights, int threads)
{
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 400 & 399 is
    // 384. The settings check lets any even size in range through, so the stricter rule is applied
    // here.
    if (p.fftSize < 2 || (p.fftSize & (p.fftSize - 1)) != 0)
        return invalid("The preprocessor's FFT size " + std::to_string(p.fftSize) + " is not a power of two");
    const ggml_tensor* window = weights.get(ParakeetFamilies::windowTensor);
    if (window->ne[0] > p.fftSize)
        return invalid("The preprocessor's window is longer than its FFT");
    const auto* windowValues = static_cast<const float*>(window->data);
    // The window's values are copied into a vector of their own, while the filterbank goes in as a
    // pointer to its first value.
    auto frames = std::make_shared<const LogMelFrames>(
        p.fftSize, std::vector<float>(windowValues, windowValues + window->ne[0]),
        static_cast<const float*>(weights.get(ParakeetFamilies::melFiltersTensor)->data), p.melCount);
    return std::unique_ptr<ModelFamily>(std::make_unique<ParakeetPreprocessorFamily>(description, std::move(frames), threads));
}

}

bool knows(const std::string& family)
{
    return ParakeetFamilies::knows(family);
}

Result<std::unique_ptr<ModelFamily>> create(const GgufFile& file, const ModelDescription& description,
                                            std::shared_ptr<Weights> weights, int threads)
{
    Result<ParakeetHyperParameters> parameters = ParakeetHyperParameters::read(file);
    if (!parameters)
        return parameters.error();
    const ParakeetHyperParameters& p = parameters.value();
    const std::string& family = description.family;
    if (Status fits = TensorSpec::checkDescription(description, ParakeetFamilies::description(family, p)); !fits)
        return fits.error();
    // The window length is not among the settings, so it is taken from the file.
    if (Status fits = TensorSpec::checkAll(file, ParakeetFamilies::tensors(family, p, windowLength(file))); !fits)
        return fits.error();
    if (family == ParakeetFamilies::preprocessor)
        return preprocessor(p, description, *weights, threads);
    std::unique_ptr<ModelFamily> made;
    // The last branch takes whatever name is left over, so a further family needs a branch of its
    // own ahead of it.
    if (family == ParakeetFamilies::encoder)
        made = std::make_unique<ParakeetEncoderFamily>(p, description, std::move(weights), threads);
    else if (family == ParakeetFamilies::decoder)
        made = std::make_unique<ParakeetDecoderFamily>(p, description, std::move(weights), threads);
    else
        made = std::make_unique<ParakeetJointFamily>(p, description, std::move(weights), threads);
    return made;
}

}
