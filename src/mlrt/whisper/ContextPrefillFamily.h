#pragma once

#include "WhisperHyperParameters.h"

#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"

#include <memory>

namespace mlrt {

// "task" (0 transcribe, 1 translate) and "language" (a language token id) to the decoder's keys and
// values for the three opening tokens start-of-transcript, language and task: a table the converter
// filled by running the decoder over those tokens, [1, E, 1, 3] each.
class ContextPrefillFamily : public ModelFamily {
public:
    ContextPrefillFamily(WhisperHyperParameters parameters, ModelDescription description, std::shared_ptr<Weights> weights);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    WhisperHyperParameters m_parameters;
    ModelDescription m_description;
    std::shared_ptr<Weights> m_weights;
};

}
