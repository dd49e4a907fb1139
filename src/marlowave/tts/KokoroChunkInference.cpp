// One model prediction for one chunk: pooled inputs filled, the audio read, fitted to its valid length and trimmed.
#include "KokoroSynthesizer.h"

#include "MultiArrayPool.h"
#include "TTSError.h"
#include "marlowave/CompatPrediction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace marlowave {
namespace {

// These two numbers apply to the five-second variant alone: a length strictly between 2400 and
// 108000 loses its last 2400 samples. So 50000 becomes 47600, while 2400 and 108000 stay as they
// are.
constexpr std::int64_t trimSamples = 2400;
constexpr std::int64_t trimWindowEnd = 108000;

std::string joinedWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The declared valid length; anything that is not a finite count that fits is taken as 0, the whole array.
std::int64_t declaredLength(const mlrt::DictionaryFeatureProvider& output)
{
    const auto length = output.multiArray("audio_length_samples");
    if (!length || length->count() < 1)
        return 0;
    const double value = length->value(0);
    // The largest int64 rounds up to 2^63 as a double, which no longer fits, so the comparison
    // must be >= to keep the cast below defined.
    if (!std::isfinite(value) || value <= 0 || value >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return 0;
    return static_cast<std::int64_t>(value);
}

// Gives the feature names as a quoted list such as ["audio", "x"] for the error raised when the
// audio output is missing.
std::string names(const mlrt::DictionaryFeatureProvider& output)
{
    std::string list = "[";
    for (const std::string& name : output.featureNames())
        list += (list.size() > 1 ? ", \"" : "\"") + name + "\"";
    return list + "]";
}

// The arrays one prediction borrows from the shared pool. No destructor returns them, so once
// takeInputs has succeeded, each way out of synthesizeChunk has to call giveBack.
struct PooledInputs {
    mlrt::MultiArray reference;
    mlrt::MultiArray ids;
    mlrt::MultiArray mask;
    mlrt::MultiArray phases;

    // The flag passed for each array matches the last argument it was taken with, true for the
    // phases and false for the rest.
    void giveBack() const
    {
        MultiArrayPool& pool = MultiArrayPool::shared();
        pool.giveBack(phases, true);
        pool.giveBack(mask, false);
        pool.giveBack(ids, false);
        pool.giveBack(reference, false);
    }
};

// The reference array is as wide as the embedding, and ids and mask are as long as the target
// token count. Their contents are not set here; synthesizeChunk fills each array to its full size
// before predicting.
Result<PooledInputs> takeInputs(std::int64_t width, std::int64_t target)
{
    MultiArrayPool& pool = MultiArrayPool::shared();
    auto reference = pool.take({1, width}, mlrt::ElementType::float32, false);
    if (!reference)
        return reference.error();
    auto ids = pool.take({1, target}, mlrt::ElementType::int32, false);
    if (!ids)
        return ids.error();
    auto mask = pool.take({1, target}, mlrt::ElementType::int32, false);
    if (!mask)
        return mask.error();
    auto phases = pool.take({1, 9}, mlrt::ElementType::float32, true);
    if (!phases)
        return phases.error();
    return PooledInputs{reference.value(), ids.value(), mask.value(), phases.value()};
}

// Equal extremes mean a flat signal and are logged as a warning. Empty samples leave both at 0 and
// take the same branch.
void logRange(const std::vector<float>& samples)
{
    float low = 0.0f;
    float high = 0.0f;
    if (!samples.empty()) {
        const auto [minimum, maximum] = std::minmax_element(samples.begin(), samples.end());
        low = *minimum;
        high = *maximum;
    }
    char text[96];
    if (low != high) {
        std::snprintf(text, sizeof text, "Audio range: [%.4f, %.4f]", low, high);
        KokoroSynthesizer::logger().info(text);
    } else {
        std::snprintf(text, sizeof text, "%g", static_cast<double>(low));
        KokoroSynthesizer::logger().warning(std::string("Prediction produced constant signal (min=max=") + text + ").");
    }
}

}

// Borrows input arrays, fills them, waits for the prediction and copies the audio out before
// returning the arrays to the pool. The returned time covers the prediction alone, not the loading
// of the model or the copying.
Result<KokoroSynthesizer::ChunkAudio> KokoroSynthesizer::synthesizeChunk(const TextChunk& chunk,
                                                                         const std::vector<std::int32_t>& inputIds,
                                                                         TtsVariant variant, int targetTokens,
                                                                         const std::vector<float>& embedding)
{
    if (inputIds.empty())
        return TTSError::processingFailed("No input IDs generated for chunk: " + joinedWords(chunk.words));
    const Result<mlrt::Model> loaded = model(variant);
    if (!loaded)
        return loaded.error();
    const int n = static_cast<int>(inputIds.size());
    const int target = std::max(targetTokens, 1);
    // These branches only log; the truncating and padding happen where kept is used below.
    if (n > target) {
        logger().warning("input_ids length (" + std::to_string(n) + ") exceeds targetTokens=" + std::to_string(target)
                         + " for chunk '" + chunk.text + "' \u2014 truncating");
    } else if (n < target) {
        logger().debug("input_ids length (" + std::to_string(n) + ") below targetTokens=" + std::to_string(target)
                       + " for chunk '" + chunk.text + "' \u2014 padding with zeros");
    }
    Result<PooledInputs> inputs = takeInputs(static_cast<std::int64_t>(embedding.size()), target);
    if (!inputs)
        return inputs.error();
    const PooledInputs& arrays = inputs.value();
    // The copy fits because takeInputs was given the embedding's size as the width.
    std::memcpy(arrays.reference.data(), embedding.data(), embedding.size() * sizeof(float));
    auto* ids = static_cast<std::int32_t*>(arrays.ids.data());
    auto* mask = static_cast<std::int32_t*>(arrays.mask.data());
    // With 5 ids and a target of 8, ids holds the five and three zeros, and mask holds five ones
    // and three zeros. With 10 ids only the first 8 are kept and the mask is all ones.
    const int kept = std::min(n, target);
    std::fill(ids, ids + target, 0);
    std::copy(inputIds.begin(), inputIds.begin() + kept, ids);
    std::fill(mask, mask + target, 0);
    std::fill(mask, mask + kept, 1);
    // Zeros in all nine places of the {1, 9} array give every prediction the same phases.
    std::fill_n(static_cast<float*>(arrays.phases.data()), 9, 0.0f);

    auto provider = std::make_shared<mlrt::DictionaryFeatureProvider>(std::map<std::string, mlrt::FeatureValue>{
        {"input_ids", mlrt::FeatureValue(arrays.ids)},
        {"attention_mask", mlrt::FeatureValue(arrays.mask)},
        {"ref_s", mlrt::FeatureValue(arrays.reference)},
        {"random_phases", mlrt::FeatureValue(arrays.phases)}});
    const auto start = std::chrono::steady_clock::now();
    // get() blocks until the prediction is done, so the clock measures all of it and the inputs
    // can be returned afterwards.
    auto output = compatPrediction(loaded.value(), provider).get();
    const double predictionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!output) {
        arrays.giveBack();
        return Error{Error::Kind::modelLoad, output.error().message};
    }
    const auto audio = output.value().multiArray("audio");
    if (!audio || audio->count() < 1) {
        arrays.giveBack();
        return TTSError::processingFailed("Failed to extract 'audio' output. Features: " + names(output.value()));
    }
    // Starts from the whole array and can only shrink: 120000 samples with a declared length of
    // 90000 give 90000, and a declared 0 changes nothing.
    std::int64_t valid = audio->count();
    if (const std::int64_t declared = declaredLength(output.value()); declared > 0)
        valid = std::min(declared, valid);
    if (variant == TtsVariant::fiveSecond && valid > trimSamples && valid < trimWindowEnd)
        valid -= trimSamples;
    std::vector<float> samples(static_cast<std::size_t>(valid));
    // Contiguous floats are copied in one block; other element types or strided layouts are read
    // and converted one value at a time.
    if (audio->type() == mlrt::ElementType::float32 && audio->isContiguous())
        std::memcpy(samples.data(), audio->data(), samples.size() * sizeof(float));
    else
        for (std::int64_t i = 0; i < valid; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<float>(audio->value(i));
    logRange(samples);
    // The samples are already in their own vector, so the result does not depend on the pooled
    // arrays.
    arrays.giveBack();
    return ChunkAudio{std::move(samples), predictionTime};
}

}
