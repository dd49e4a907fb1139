/*
 * Lets a test run Kokoro code without real weights. The test and the model share one
 * FakeKokoroScript: the test sets its fields, fakeKokoroModel wraps a FakeKokoroFamily around it,
 * and each prediction writes back what it received. A prediction counts itself, sleeps, copies its
 * inputs and then builds the audio and its length. The settings are read without the lock, so they
 * must be in place before predictions start on other threads.
 */
#pragma once

#include <mlrt/Model.h>
#include <mlrt/ModelFamily.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A stand-in for a Kokoro model: it records what it was given and answers with audio it is told to make.
struct FakeKokoroScript {
    // Samples per real token; the audio is a ramp so joins and trims are visible.
    int samplesPerToken = 600;
    // When set, this is reported as the length, as float64, whatever the real number of samples; a
    // test can make the two disagree.
    std::optional<double> declaredLength;
    // Leaves out the audio output only; the length is still reported.
    bool omitAudio = false;
    bool zeros = false;
    // Guards the three lists below. They are appended to under one lock, so the same index in each
    // belongs to the same prediction.
    std::mutex mutex;
    std::vector<std::vector<std::int32_t>> seenIds;
    std::vector<std::vector<std::int32_t>> seenMasks;
    std::vector<std::vector<float>> seenReferences;
    // Predictions running at once, and the most seen; each prediction lasts at least `holdMilliseconds`.
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    int holdMilliseconds = 0;
};

class FakeKokoroFamily : public mlrt::ModelFamily {
public:
    explicit FakeKokoroFamily(std::shared_ptr<FakeKokoroScript> script) : m_script(std::move(script)) {}

    mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider& inputs) override
    {
        const int running = ++m_script->inFlight;
        // Raises the maximum without a lock. A failed exchange reloads most, so if this thread has
        // 2 and another stores 3 first, the loop sees 3 and stops.
        for (int most = m_script->mostInFlight; running > most && !m_script->mostInFlight.compare_exchange_weak(most, running);)
            ;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_script->holdMilliseconds));
        // The count drops before the inputs are read, so overlap is measured over the sleep alone.
        // A test for concurrency needs a hold time long enough for calls to meet.
        --m_script->inFlight;
        const mlrt::MultiArray ids = inputs.featureValue("input_ids")->multiArray();
        const mlrt::MultiArray mask = inputs.featureValue("attention_mask")->multiArray();
        const mlrt::MultiArray reference = inputs.featureValue("ref_s")->multiArray();
        std::vector<std::int32_t> idValues(static_cast<std::size_t>(ids.count()));
        std::vector<std::int32_t> maskValues(static_cast<std::size_t>(mask.count()));
        std::vector<float> referenceValues(static_cast<std::size_t>(reference.count()));
        int tokens = 0;
        // The mask is read with the index range of the ids, so it must hold at least as many
        // values.
        for (std::int64_t i = 0; i < ids.count(); ++i) {
            idValues[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ids.value(i));
            maskValues[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(mask.value(i));
            // Summing the mask counts the real tokens and leaves padding out.
            tokens += maskValues[static_cast<std::size_t>(i)];
        }
        for (std::int64_t i = 0; i < reference.count(); ++i)
            referenceValues[static_cast<std::size_t>(i)] = static_cast<float>(reference.value(i));
        {
            std::lock_guard lock(m_script->mutex);
            m_script->seenIds.push_back(idValues);
            m_script->seenMasks.push_back(maskValues);
            m_script->seenReferences.push_back(referenceValues);
        }
        std::map<std::string, mlrt::FeatureValue> outputs;
        // Five real tokens at 600 samples give 3000. The minimum of 1 keeps the array from being
        // empty when the mask is all zeros.
        const std::int64_t count = std::max<std::int64_t>(1, static_cast<std::int64_t>(tokens) * m_script->samplesPerToken);
        if (!m_script->omitAudio) {
            auto audio = mlrt::MultiArray::make({1, count}, mlrt::ElementType::float32).value();
            // The ramp climbs from 0.0025 to 0.25 and restarts every 100 samples. It does not
            // touch 0, so it cannot be mistaken for silence.
            for (std::int64_t i = 0; i < count; ++i)
                audio.setValue(i, m_script->zeros ? 0.0 : 0.25 * static_cast<double>((i % 100) + 1) / 100.0);
            outputs.emplace("audio", mlrt::FeatureValue(audio));
        }
        if (m_script->declaredLength) {
            auto length = mlrt::MultiArray::make({1}, mlrt::ElementType::float64).value();
            length.setValue(0, *m_script->declaredLength);
            outputs.emplace("audio_length_samples", mlrt::FeatureValue(length));
        } else {
            // The usual length is an int32, unlike the declared one, so callers have to read both
            // element types.
            auto length = mlrt::MultiArray::make({1}, mlrt::ElementType::int32).value();
            length.setValue(0, static_cast<double>(count));
            outputs.emplace("audio_length_samples", mlrt::FeatureValue(length));
        }
        return mlrt::DictionaryFeatureProvider(std::move(outputs));
    }

private:
    std::shared_ptr<FakeKokoroScript> m_script;
};

// A token count or width of 0 or less leaves that input out of the description, which gives a
// model that does not state the size.
inline mlrt::Model fakeKokoroModel(std::shared_ptr<FakeKokoroScript> script, std::int64_t tokens, std::int64_t width)
{
    mlrt::ModelDescription description;
    description.family = "kokoro.test";
    if (tokens > 0)
        description.inputs.push_back({"input_ids", mlrt::ElementType::int32, {1, tokens}});
    if (width > 0)
        description.inputs.push_back({"ref_s", mlrt::ElementType::float32, {1, width}});
    // The sample count depends on the tokens of each call, so the second dimension is left open as
    // -1.
    description.outputs.push_back({"audio", mlrt::ElementType::float32, {1, -1}});
    return mlrt::Model::fromFamily(description, std::make_unique<FakeKokoroFamily>(std::move(script)));
}
