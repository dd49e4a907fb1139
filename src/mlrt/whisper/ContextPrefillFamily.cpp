/*
 * Answers a prediction by table lookup, with no graph to run. The task and language inputs are
 * checked first, then combined into one row number, and that row is copied out of the key table
 * and the value table in turn. Any failure returns early with its error, so a caller gets both
 * arrays or none.
 */
#include "ContextPrefillFamily.h"

#include "mlrt/TensorCopy.h"

namespace mlrt {

ContextPrefillFamily::ContextPrefillFamily(WhisperHyperParameters parameters, ModelDescription description,
                                           std::shared_ptr<Weights> weights)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(std::move(weights))
{
}

Result<DictionaryFeatureProvider> ContextPrefillFamily::predict(const FeatureProvider& inputs)
{
    Result<MultiArray> task = TensorCopy::requireInput(inputs, m_description.inputs[0]);
    if (!task)
        return task.error();
    Result<MultiArray> language = TensorCopy::requireInput(inputs, m_description.inputs[1]);
    if (!language)
        return language.error();
    const double taskValue = task.value().value(0);
    const double languageIndex = language.value().value(0) - double(m_parameters.firstLanguageToken);
    if (taskValue != 0 && taskValue != 1)
        return Error{Error::Code::invalidInput, "task must be 0 (transcribe) or 1 (translate)"};
    // Negating the whole range test also turns away NaN, for which both comparisons are false.
    if (!(languageIndex >= 0 && languageIndex < double(m_parameters.languageCount)))
        return Error{Error::Code::invalidInput, "language holds no language token of this model"};

    const int64_t embed = m_parameters.textLayers * m_parameters.textState;
    const int64_t slice = embed * WhisperHyperParameters::prefillLength;
    // All languages of task 0 come first, then those of task 1: with 99 languages, task 1 and
    // language index 2 give row 99 + 2 = 101.
    const int64_t row = int64_t(taskValue) * m_parameters.languageCount + int64_t(languageIndex);
    std::map<std::string, FeatureValue> outputs;
    const char* tables[] = {"prefill.key", "prefill.value"};
    for (size_t i = 0; i < 2; ++i) {
        const auto* table = static_cast<const uint16_t*>(m_weights->get(tables[i])->data);
        // The offset counts 16-bit elements, not bytes, because the table pointer is typed.
        Result<MultiArray> array = TensorCopy::fromBuffer(table + row * slice, GGML_TYPE_F16, m_description.outputs[i]);
        if (!array)
            return array.error();
        outputs.emplace(m_description.outputs[i].name, FeatureValue(array.value()));
    }
    return DictionaryFeatureProvider(std::move(outputs));
}

}
