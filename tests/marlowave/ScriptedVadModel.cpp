/*
 * Runs a scripted voice activity model: each prediction logs its inputs, then fails or builds its
 * outputs as the script's switches say. The outputs derive from the inputs, so a test can follow
 * the state from one call to the next.
 */
#include "ScriptedVadModel.h"

#include <mlrt/ModelFamily.h>

namespace {

std::vector<float> values(const mlrt::FeatureProvider& inputs, const std::string& name)
{
    const mlrt::MultiArray array = inputs.featureValue(name)->multiArray();
    std::vector<float> out(static_cast<size_t>(array.count()));
    for (int64_t i = 0; i < array.count(); ++i)
        out[static_cast<size_t>(i)] = static_cast<float>(array.value(i));
    return out;
}

// The result has the shape [1, n], whatever the shape of the input the values came from.
mlrt::FeatureValue arrayOf(const std::vector<float>& data)
{
    auto array = mlrt::MultiArray::make({1, static_cast<int64_t>(data.size())}, mlrt::ElementType::float32).value();
    for (size_t i = 0; i < data.size(); ++i)
        array.setValue(static_cast<int64_t>(i), data[i]);
    return mlrt::FeatureValue(array);
}

class ScriptedFamily : public mlrt::ModelFamily {
public:
    // Takes a copy of the script, so switches changed after make() have no effect on this model,
    // while the log stays shared through its pointer.
    explicit ScriptedFamily(ScriptedVadModel script) : m_script(std::move(script)) {}

    mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider& inputs) override
    {
        ScriptedVadModel::Call call{values(inputs, "audio_input"), values(inputs, "hidden_state"), values(inputs, "cell_state")};
        {
            // Logged before the failure switch is looked at, so failed predictions are recorded
            // too.
            std::lock_guard lock(m_script.log->mutex);
            m_script.log->calls.push_back(call);
        }
        if (m_script.failPrediction)
            return mlrt::Error{mlrt::Error::Code::invalidInput, "scripted prediction failure"};
        std::vector<float> hidden = call.hidden;
        for (float& value : hidden)
            value += 1.0f;
        std::map<std::string, mlrt::FeatureValue> outputs;
        // The 4160 values are 64 of context and then the 4096-sample chunk, so index 64 is the
        // first new sample.
        if (!m_script.omitProbability)
            outputs.emplace(m_script.probabilityName, arrayOf({call.audio[64]}));
        if (!m_script.omitHidden)
            outputs.emplace(m_script.hiddenName, arrayOf(hidden));
        if (!m_script.omitCell)
            outputs.emplace(m_script.cellName, arrayOf(call.cell));
        return mlrt::DictionaryFeatureProvider(std::move(outputs));
    }

private:
    ScriptedVadModel m_script;
};

}

mlrt::Model ScriptedVadModel::make() const
{
    mlrt::ModelDescription description;
    description.family = "scripted.vad";
    return mlrt::Model::fromFamily(description, std::make_unique<ScriptedFamily>(*this));
}

std::vector<ScriptedVadModel::Call> ScriptedVadModel::calls() const
{
    // Copies under the lock, so the caller can read the result while predictions go on.
    std::lock_guard lock(log->mutex);
    return log->calls;
}

std::vector<float> scriptedAudio(const std::vector<float>& probabilities, size_t length)
{
    std::vector<float> samples(length ? length : probabilities.size() * 4096);
    // With probabilities {0.1, 0.9} and length 10,000, sample 4096 takes 0.9, and samples from
    // 8192 on, whose index would be 2, are held at the last entry.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = probabilities[std::min(i / 4096, probabilities.size() - 1)];
    return samples;
}
