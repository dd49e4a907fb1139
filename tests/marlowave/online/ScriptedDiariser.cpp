/*
 * Builds the fake segmentation and embedding models by wrapping ModelFamily classes whose predict
 * computes its answer from the input samples. Both families cut the audio into 270-sample frames
 * and classify each with voiceOf; segmentation turns the result into class scores, embedding into
 * a mask-weighted two-element direction. The pair returned by make shares one Counters object,
 * which predictions on several threads may update at once. Further small families give a wrong
 * feature name or an error, and codedAudio writes the input that the coded reading decodes.
 */
#include "ScriptedDiariser.h"

#include <mlrt/ModelFamily.h>
#include <mlrt/ThreadCap.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace ScriptedDiariser {

namespace {

using namespace mlrt;

FeatureDescription f32(const std::string& name, std::vector<int64_t> shape)
{
    return FeatureDescription{name, ElementType::float32, std::move(shape)};
}

std::vector<float> toVector(const MultiArray& array)
{
    std::vector<float> values(size_t(array.count()));
    for (int64_t i = 0; i < array.count(); ++i)
        values[size_t(i)] = float(array.value(i));
    return values;
}

// Counts sign changes between neighbours within one frame, with zero taken as positive. A tone
// with a period of 54 samples gives about 10 per frame, one of 18 samples about 30, so voiceOf's
// limit of 20 parts them.
int zeroCrossings(const float* block)
{
    int crossings = 0;
    for (int64_t i = 1; i < frameSamples; ++i)
        crossings += (block[i - 1] < 0) != (block[i] < 0);
    return crossings;
}

float rms(const float* block)
{
    double sum = 0;
    for (int64_t i = 0; i < frameSamples; ++i)
        sum += double(block[i]) * block[i];
    return float(std::sqrt(sum / double(frameSamples)));
}

// Lies outside the classes 0 to 6, so it cannot clash with a real class. The other readings return
// at most 2, so only coded audio can trigger a refusal.
constexpr int refusalCode = 9;

// Counts a prediction as running while it lives.
class Running {
public:
    explicit Running(Counters& counters) : m_counters(counters)
    {
        // The new count comes from the increment itself, so two predictions starting together
        // cannot both record the same number.
        raise(m_counters.mostAtOnce, ++m_counters.running);
        raise(m_counters.mostThreads, ThreadCap::applied(64));
    }
    ~Running() { --m_counters.running; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    static void raise(std::atomic<int>& most, int value)
    {
        // A failed exchange reloads seen, so the loop ends either when value is stored or when
        // another thread has already stored one at least as high.
        for (int seen = most; value > seen && !most.compare_exchange_weak(seen, value);) {
        }
    }

    Counters& m_counters;
};

// 0 silence, 1 low voice, 2 high voice.
int voiceOf(const float* block, Reading reading, int codeOffset)
{
    // Rounding absorbs the float error of the tenths: 0.3 times 10 becomes 3 even if the product
    // is slightly off.
    if (reading == Reading::coded)
        return int(std::lround(block[codeOffset] * 10));
    if (reading == Reading::alwaysLow)
        return 1;
    if (rms(block) < 0.01f)
        return 0;
    return zeroCrossings(block) < 20 ? 1 : 2;
}

class SegmentationFamily : public ModelFamily {
public:
    SegmentationFamily(Reading reading, std::shared_ptr<Counters> counters, bool firstIsSlow)
        : m_reading(reading), m_counters(std::move(counters)), m_firstIsSlow(firstIsSlow)
    {
    }

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override
    {
        const Running running(*m_counters);
        // The atomic increment lets exactly one call see 0, even when several start together. The
        // sleep comes after Running is built, so the slow run counts as running throughout.
        if (m_firstIsSlow && m_started++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const std::vector<float> audio = toVector(inputs.featureValue("audio")->multiArray());
        // Only frame 0 is checked; a 9 in a later frame is clamped to class 6 below. A refused
        // chunk leaves segmentationRuns and lastAudioInput unchanged.
        if (voiceOf(audio.data(), m_reading, 0) == refusalCode)
            return Error{Error::Code::invalidInput, segmentationRefusal};
        MultiArray segments = MultiArray::make({1, frames, 7}, ElementType::float32).value();
        auto* out = static_cast<float*>(segments.data());
        for (int64_t f = 0; f < frames; ++f) {
            // The 589 frames cover 159030 samples, so the last 970 of the window are never read.
            const int code = voiceOf(audio.data() + f * frameSamples, m_reading, 0);
            const int powersetClass = std::clamp(code, 0, 6);
            for (int c = 0; c < 7; ++c)
                out[f * 7 + c] = c == powersetClass ? -0.1f : -5.0f;
        }
        {
            // Parallel predictions would otherwise write the vector at the same time. The lock is
            // private to this family, so a test should read the vector only once predictions have
            // ended.
            std::lock_guard lock(m_mutex);
            m_counters->lastAudioInput = audio;
        }
        ++m_counters->segmentationRuns;
        return DictionaryFeatureProvider({{"segments", FeatureValue(segments)}});
    }

private:
    Reading m_reading;
    std::shared_ptr<Counters> m_counters;
    bool m_firstIsSlow;
    std::atomic<int> m_started{0};
    std::mutex m_mutex;
};

class EmbeddingFamily : public ModelFamily {
public:
    EmbeddingFamily(Reading reading, std::shared_ptr<Counters> counters, bool withOutput)
        : m_reading(reading), m_counters(std::move(counters)), m_withOutput(withOutput)
    {
    }

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override
    {
        const Running running(*m_counters);
        // Counted before the refusal check, so refused embeddings are included, unlike refused
        // segmentations.
        ++m_counters->embeddingRuns;
        const std::vector<float> waveform = toVector(inputs.featureValue("waveform")->multiArray());
        if (voiceOf(waveform.data(), m_reading, 1) == refusalCode)
            return Error{Error::Code::invalidInput, embeddingRefusal};
        const std::vector<float> mask = toVector(inputs.featureValue("mask")->multiArray());
        // The mask has three rows; dividing its size by 3 gives the length of row 0, the only row
        // read here.
        const int64_t maskFrames = int64_t(mask.size()) / 3;
        float low = 0, high = 0;
        for (int64_t f = 0; f < maskFrames && f < frames; ++f) {
            const int voice = voiceOf(waveform.data() + f * frameSamples, m_reading, 1);
            if (voice == 1)
                low += mask[size_t(f)];
            else if (voice == 2)
                high += mask[size_t(f)];
        }
        // Mask weights of 3 low and 4 high give a norm of 5 and the vector 0.6, 0.8. When no low
        // or high frame is masked in, the norm is 0 and the division is skipped.
        const float norm = std::sqrt(low * low + high * high);
        MultiArray embedding = MultiArray::make({3, 256}, ElementType::float32).value();
        if (norm > 0) {
            embedding.setValue(0, low / norm);
            embedding.setValue(1, high / norm);
        }
        if (!m_withOutput)
            return DictionaryFeatureProvider({{"other", FeatureValue(embedding)}});
        return DictionaryFeatureProvider({{"embedding", FeatureValue(embedding)}});
    }

private:
    Reading m_reading;
    std::shared_ptr<Counters> m_counters;
    bool m_withOutput;
};

// The model built on it still declares "segments", so the mismatch shows only in the prediction's
// result.
class NoSegmentsFamily : public ModelFamily {
public:
    Result<DictionaryFeatureProvider> predict(const FeatureProvider&) override
    {
        return DictionaryFeatureProvider({{"logits", FeatureValue(MultiArray::make({1, frames, 7}, ElementType::float32).value())}});
    }
};

class FailingFamily : public ModelFamily {
public:
    Result<DictionaryFeatureProvider> predict(const FeatureProvider&) override
    {
        return Error{Error::Code::invalidInput, "the scripted network refuses"};
    }
};

ModelDescription segmentationDescription()
{
    return {"scripted.segmentation", {f32("audio", {1, 1, windowSamples})}, {f32("segments", {1, frames, 7})}};
}

ModelDescription embeddingDescription()
{
    return {"scripted.embedding", {f32("waveform", {3, windowSamples}), f32("mask", {3, frames})}, {f32("embedding", {3, 256})}};
}

}

Models make(Reading reading, int threads)
{
    auto counters = std::make_shared<Counters>();
    const ModelConfiguration configuration{ComputeUnits::all, threads};
    return {Model::fromFamily(segmentationDescription(), std::make_unique<SegmentationFamily>(reading, counters, threads > 1),
                              configuration),
            Model::fromFamily(embeddingDescription(), std::make_unique<EmbeddingFamily>(reading, counters, true), configuration),
            counters};
}

mlrt::Model segmentationWithoutOutput()
{
    return Model::fromFamily(segmentationDescription(), std::make_unique<NoSegmentsFamily>());
}

mlrt::Model embeddingWithoutOutput(std::shared_ptr<Counters> counters)
{
    // The counters must not be null, since each prediction dereferences them; runs are counted
    // although the output is misnamed.
    return Model::fromFamily(embeddingDescription(), std::make_unique<EmbeddingFamily>(Reading::coded, std::move(counters), false));
}

mlrt::Model failingEmbedding()
{
    return Model::fromFamily(embeddingDescription(), std::make_unique<FailingFamily>());
}

// Classes {1, 2} with voices {1} give 540 samples: 0.1 at 0 and 1, 0.2 at 270, and 0 at 271
// because a missing voice counts as 0. Surplus voices are ignored, and the result is not padded to
// a full window.
std::vector<float> codedAudio(const std::vector<int>& classes, const std::vector<int>& voices)
{
    std::vector<float> audio(classes.size() * size_t(frameSamples), 0.0f);
    for (size_t f = 0; f < classes.size(); ++f) {
        audio[f * size_t(frameSamples)] = float(classes[f]) / 10.0f;
        audio[f * size_t(frameSamples) + 1] = f < voices.size() ? float(voices[f]) / 10.0f : 0.0f;
    }
    return audio;
}

}
