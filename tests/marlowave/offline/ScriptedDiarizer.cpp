/*
 * Builds four scripted models whose answers can be worked out by hand, so that the offline
 * diarizer can be tested without trained networks. Audio enters through the segmentation and
 * filter bank scripts, which both sort each frame with frameVoice and so agree on who speaks. The
 * embedding script turns filter bank features and frame weights into a vector, and the PLDA script
 * scales that vector. Failure points, the pause and the thread count are read when models() runs,
 * so they must be set first. The two counters are shared pointers and can still be read while or
 * after the models run.
 */
#include "ScriptedDiarizer.h"

#include <cmath>
#include <thread>

namespace {

using mlrt::DictionaryFeatureProvider;
using mlrt::MultiArray;
using Prediction = mlrt::Result<DictionaryFeatureProvider>;

// 0 silence, 1 the first voice, 2 the second.
int frameVoice(const MultiArray& audio, int64_t item, int64_t frame)
{
    // A frame is 1000 / 5 = 200 samples, or 0.2 s at 1 kHz, so a tone of f Hz crosses zero about
    // 0.4 f times in it. A 50 Hz tone gives about 20 crossings and a 200 Hz tone about 80, on
    // either side of the limit of 60.
    const int64_t length = ScriptedDiarizer::window / ScriptedDiarizer::frames;
    double energy = 0;
    int crossings = 0;
    double previous = 0;
    for (int64_t j = 0; j < length; ++j) {
        const double value = audio.valueAt({item, 0, frame * length + j});
        energy += value * value;
        // The first sample has no predecessor within the frame, so it never counts. A sample of
        // exactly zero is grouped with the negative ones.
        crossings += j > 0 && (value > 0) != (previous > 0) ? 1 : 0;
        previous = value;
    }
    // The limit is on mean power: a level below 0.01 RMS is silence, however often it crosses
    // zero.
    if (energy / length < 1e-4)
        return 0;
    return crossings < 60 ? 1 : 2;
}

MultiArray make(std::vector<int64_t> shape)
{
    // Unwraps the result at once, so callers must pass a shape that can be allocated.
    return MultiArray::make(std::move(shape), mlrt::ElementType::float32).value();
}

mlrt::Error failure(const char* model)
{
    return mlrt::Error{mlrt::Error::Code::invalidInput, std::string(model) + " stand-in told to fail"};
}

}

marlowave::OfflineDiarizerModels ScriptedDiarizer::models() const
{
    // The scripts capture copies and shared pointers instead of this, so the models may outlive
    // the ScriptedDiarizer that made them.
    const auto mostAtOnce = this->mostEmbeddingsAtOnce;
    // A fresh running count for each call of models(), whereas the recorded maximum belongs to the
    // ScriptedDiarizer and carries over between calls.
    const auto atOnce = std::make_shared<std::atomic<int>>(0);
    ScriptedModel segmentation(
        {"test.segmentation", {floatFeature("audio", {-1, 1, window})}, {floatFeature("segments", {-1, frames, 7})}},
        [segmentationFailsAt = this->segmentationFailsAt](const mlrt::FeatureProvider& inputs, int call) -> Prediction {
            // Calls are numbered from 0, so a value of 1 lets one prediction through and fails the
            // ones after it.
            if (segmentationFailsAt >= 0 && call >= segmentationFailsAt)
                return failure("segmentation");
            const MultiArray audio = inputs.featureValue("audio")->multiArray();
            MultiArray out = make({audio.shape()[0], frames, 7});
            // The voice number doubles as the class index. A score of 0 against -1e30 leaves the
            // other classes a probability of exactly 0 after a softmax, so no rounding noise
            // reaches the speaker weights.
            for (int64_t i = 0; i < audio.shape()[0]; ++i)
                for (int64_t f = 0; f < frames; ++f)
                    for (int64_t k = 0; k < 7; ++k)
                        out.setValueAt({i, f, k}, k == frameVoice(audio, i, f) ? 0.0 : -1e30);
            return outputOf("segments", out);
        });
    ScriptedModel fbank({"test.fbank", {floatFeature("audio", {1, 1, window})}, {floatFeature("fbank_features", {1, frames, 2})}},
                        [](const mlrt::FeatureProvider& inputs, int) -> Prediction {
                            const MultiArray audio = inputs.featureValue("audio")->multiArray();
                            MultiArray out = make({1, frames, 2});
                            for (int64_t f = 0; f < frames; ++f) {
                                // Silence sets neither feature, so a silent frame adds nothing to
                                // an embedding's direction even when its weight is above zero.
                                const int voice = frameVoice(audio, 0, f);
                                out.setValueAt({0, f, 0}, voice == 1 ? 1.0 : 0.0);
                                out.setValueAt({0, f, 1}, voice == 2 ? 1.0 : 0.0);
                            }
                            return outputOf("fbank_features", out);
                        });
    ScriptedModel embedding(
        {"test.embedding",
         {floatFeature("fbank_features", {1, frames, 2}), floatFeature("weights", {1, frames})},
         {floatFeature("embedding", {1, 256})}},
        [atOnce, mostAtOnce, embeddingPause = this->embeddingPause,
         embeddingFailsAt = this->embeddingFailsAt](const mlrt::FeatureProvider& inputs, int call) -> Prediction {
            const int running = ++*atOnce;
            // Raises the shared maximum without a lock. A failed exchange reloads most, so the
            // loop ends once this count is stored or another thread has stored one at least as
            // high.
            for (int most = *mostAtOnce; running > most && !mostAtOnce->compare_exchange_weak(most, running);) {
            }
            if (call % 3 == 0)
                std::this_thread::sleep_for(embeddingPause);
            // Counted down before the failure check, so a prediction that is told to fail does not
            // leave the running count too high.
            --*atOnce;
            if (embeddingFailsAt >= 0 && call >= embeddingFailsAt)
                return failure("embedding");
            const MultiArray features = inputs.featureValue("fbank_features")->multiArray();
            const MultiArray weights = inputs.featureValue("weights")->multiArray();
            MultiArray out = make({1, 256});
            double total = 0;
            for (int64_t f = 0; f < frames; ++f)
                total += weights.valueAt({0, f});
            // These are the two voices' shares of the total weight, and both stay 0 when no frame
            // has weight, which avoids dividing by zero. Even dimensions get first - second and
            // odd ones first + second. The first voice alone gives 1, 1, 1, 1 and the second -1,
            // 1, -1, 1, whose dot product is 0; an equal mix gives 0, 1, 0, 1.
            double first = 0, second = 0;
            for (int64_t f = 0; f < frames && total > 0; ++f) {
                first += weights.valueAt({0, f}) * features.valueAt({0, f, 0}) / total;
                second += weights.valueAt({0, f}) * features.valueAt({0, f, 1}) / total;
            }
            // The voices point in orthogonal directions spread over every dimension.
            for (int64_t d = 0; d < 256; ++d)
                out.setValueAt({0, d}, first + (d % 2 ? second : -second));
            return outputOf("embedding", out);
        },
        embeddingThreads);
    // Counts rows, not calls, so the total does not depend on how embeddings are batched. The 128
    // values kept hold as many even as odd dimensions, so the two voices stay orthogonal.
    ScriptedModel plda({"test.plda", {floatFeature("embeddings", {-1, 256})}, {floatFeature("rho", {-1, 128})}},
                       [pldaRows = this->pldaRows](const mlrt::FeatureProvider& inputs, int) -> Prediction {
                           const MultiArray in = inputs.featureValue("embeddings")->multiArray();
                           *pldaRows += int(in.shape()[0]);
                           MultiArray out = make({in.shape()[0], 128});
                           for (int64_t i = 0; i < in.shape()[0]; ++i)
                               for (int64_t d = 0; d < 128; ++d)
                                   out.setValueAt({i, d}, 3 * in.valueAt({i, d}));
                           return outputOf("rho", out);
                       });
    // The vector of ones has one entry for each of the 128 values in a PLDA output row.
    return {segmentation.model, fbank.model, embedding.model, plda.model, std::vector<double>(128, 1.0), 0.0};
}

marlowave::OfflineDiarizerConfig ScriptedDiarizer::config()
{
    marlowave::OfflineDiarizerConfig config;
    config.segmentation.sampleRate = sampleRate;
    // Gives 1.0 s, which at 1 kHz is exactly the 1000 samples the scripted models declare as
    // input. Other settings keep their defaults.
    config.segmentation.windowDurationSeconds = double(window) / sampleRate;
    return config;
}
