/*
 * Turns an opened GGUF file into a model family object. create reads the hyper-parameters, then
 * compares the given description and the file's tensors with what WhisperFamilies derives from
 * them, and only then constructs a family. The order matters: the constructors receive sizes that
 * have already been found to agree, and the first failed step returns its error.
 */
#include "WhisperFamilyFactory.h"

#include "AudioEncoderFamily.h"
#include "ContextPrefillFamily.h"
#include "MelSpectrogramFamily.h"
#include "TextDecoderFamily.h"
#include "WhisperFamilies.h"

namespace mlrt::WhisperFamilyFactory {

bool knows(const std::string& family)
{
    return family == WhisperFamilies::melSpectrogram || family == WhisperFamilies::audioEncoder ||
           family == WhisperFamilies::textDecoder || family == WhisperFamilies::contextPrefill;
}

Result<std::unique_ptr<ModelFamily>> create(const GgufFile& file, const ModelDescription& description,
                                            std::shared_ptr<Weights> weights, int threads)
{
    Result<WhisperHyperParameters> parameters = WhisperHyperParameters::read(file);
    if (!parameters)
        return parameters.error();
    const WhisperHyperParameters& p = parameters.value();
    const std::string& family = description.family;
    if (Status fits = TensorSpec::checkDescription(description, WhisperFamilies::description(family, p)); !fits)
        return fits.error();
    if (Status fits = TensorSpec::checkAll(file, WhisperFamilies::tensors(family, p)); !fits)
        return fits.error();
    std::unique_ptr<ModelFamily> made;
    // The last else stands for the context prefill, so a new family needs its own branch before it
    // and its name in knows.
    if (family == WhisperFamilies::melSpectrogram)
        made = std::make_unique<MelSpectrogramFamily>(p, description, std::move(weights), threads);
    else if (family == WhisperFamilies::audioEncoder)
        made = std::make_unique<AudioEncoderFamily>(p, description, std::move(weights), threads);
    else if (family == WhisperFamilies::textDecoder)
        made = std::make_unique<TextDecoderFamily>(p, description, std::move(weights), threads);
    else
        made = std::make_unique<ContextPrefillFamily>(p, description, std::move(weights));
    return made;
}

}
