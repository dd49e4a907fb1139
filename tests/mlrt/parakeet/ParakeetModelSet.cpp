/*
 * Loads the four converted models and runs them as one recogniser, next to the helpers that make
 * repeatable test input. Audio is padded and turned into a mel by the preprocessor, whose outputs
 * go unchanged into the encoder. The greedy search then alternates between the joint, which judges
 * one encoder frame against the latest decoder projection, and the decoder, which runs again only
 * after a token that is not blank. The recurrent state lives in the search itself, so the set
 * stays unchanged between calls.
 */
#include "ParakeetModelSet.h"

#include "mlrt/parakeet/ParakeetConverter.h"

#include <cmath>
#include <cstring>
#include <random>

using namespace mlrt;

// The generator's sequence is fixed by the standard but the normal distribution's algorithm is
// not, so values repeat within one standard library and may differ in another.
std::vector<float> randomValues(size_t count, uint32_t seed, float spread)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, spread);
    std::vector<float> values(count);
    for (float& value : values)
        value = normal(random);
    return values;
}

// Samples are spaced for 16 kHz. The first tone's phase is 220t + 60t² turns, so its pitch rises
// as 220 + 120t Hz, reaching 460 Hz after 2 seconds, and its loudness swells between 0 and 1 every
// 1.43 seconds. The 1800 Hz tone keeps its level.
std::vector<float> speechLike(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
        samples[i] = float(0.3 * envelope * std::sin(2 * M_PI * (220.0 + 60.0 * t) * t) + 0.1 * std::sin(2 * M_PI * 1800.0 * t)) +
                     noise(random);
    }
    return samples;
}

MultiArray floatArray(const std::vector<float>& values, std::vector<int64_t> shape)
{
    MultiArray made = MultiArray::make(std::move(shape), ElementType::float32).value();
    // The copy's length comes from the vector, so the shape must hold exactly values.size()
    // elements.
    std::memcpy(made.data(), values.data(), values.size() * sizeof(float));
    return made;
}

// Sets element 0 alone, which is enough for the one-element shapes it is used with: lengths and
// single tokens.
MultiArray intArray(double value, std::vector<int64_t> shape)
{
    MultiArray made = MultiArray::make(std::move(shape), ElementType::int32).value();
    made.setValue(0, value);
    return made;
}

// Stops at the first model that fails, with its message in `problem`; on success `problem` is left
// as it was.
std::optional<ParakeetModelSet> ParakeetModelSet::load(const std::string& folder, int threads, std::string& problem,
                                                       ComputeUnits units)
{
    ParakeetModelSet set;
    // Runs parallel to `names`: both lists must keep the same order, or a model lands in the wrong
    // member.
    std::optional<Model>* models[] = {&set.preprocessor, &set.encoder, &set.decoder, &set.joint};
    const char* names[] = {ParakeetConverter::preprocessorName, ParakeetConverter::encoderName, ParakeetConverter::decoderName,
                           ParakeetConverter::jointName};
    for (int i = 0; i < 4; ++i) {
        auto loaded = Model::load(folder + "/" + names[i] + ".mlmodelc", ModelConfiguration{units, threads});
        if (!loaded) {
            problem = loaded.error().message;
            return std::nullopt;
        }
        models[i]->emplace(loaded.value());
    }
    return set;
}

// `total` must be at least audio.size(), because the array is sized by `total` but filled with
// every sample.
DictionaryFeatureProvider ParakeetModelSet::mel(const std::vector<float>& audio, size_t total) const
{
    std::vector<float> padded = audio;
    if (total > audio.size()) {
        const std::vector<float> noise = randomValues(total - audio.size(), 99, 0.5f);
        padded.insert(padded.end(), noise.begin(), noise.end());
    }
    return preprocessor
        ->predict(DictionaryFeatureProvider({{"audio_signal", FeatureValue(floatArray(padded, {1, int64_t(total)}))},
                                             {"audio_length", FeatureValue(intArray(double(audio.size())))}}))
        .value();
}

// Returns the Result unopened so that tests can look at refusals as well.
Result<DictionaryFeatureProvider> ParakeetModelSet::predictStep(int token, const MultiArray& hidden, const MultiArray& cell) const
{
    return decoder->predict(DictionaryFeatureProvider({{"targets", FeatureValue(intArray(token, {1, 1}))},
                                                       {"target_length", FeatureValue(intArray(1))},
                                                       {"h_in", FeatureValue(hidden)},
                                                       {"c_in", FeatureValue(cell)}}));
}

// whisper.cpp's search: prime with blank; at each frame take the joint's token and duration; a blank
// moves at least one frame; a token runs the decoder and moves by its duration, or stays up to the
// most tokens a frame may take.
std::vector<ParakeetReference::Token> ParakeetModelSet::greedy(const std::vector<float>& audio, size_t total, const Search& search) const
{
    const DictionaryFeatureProvider encoded = encoder->predict(mel(audio, total)).value();
    const MultiArray encoderOutput = *encoded.multiArray("encoder");
    // Only these frames come from real audio; `width` also counts those from padding and serves
    // below as the stride.
    const auto frames = int(encoded.multiArray("encoder_length")->value(0));
    const int64_t state = encoderOutput.shape()[1];
    const int64_t width = encoderOutput.shape()[2];

    MultiArray hidden = MultiArray::make(decoder->modelDescription().input("h_in")->shape, ElementType::float32).value();
    MultiArray cell = MultiArray::make(hidden.shape(), ElementType::float32).value();
    MultiArray projection;
    // Replaces state and projection together, so the joint always sees the decoder's answer to the
    // last token fed in.
    const auto step = [&](int token) {
        const DictionaryFeatureProvider out = predictStep(token, hidden, cell).value();
        hidden = *out.multiArray("h_out");
        cell = *out.multiArray("c_out");
        projection = *out.multiArray("decoder");
    };
    // Must come before the loop, as the projection is empty until the decoder has run once.
    step(search.blank);
    std::vector<ParakeetReference::Token> tokens;
    int emitted = 0;
    for (int t = 0; t < frames;) {
        // Channel c of frame t lies at c * width + t: with a width of 10, frame 3 reads elements
        // 3, 13, 23 and so on.
        const MultiArray frame = encoderOutput.view({1, state, 1}, t, {state * width, width, 1}).value();
        const DictionaryFeatureProvider out =
            joint->predict(DictionaryFeatureProvider({{"encoder_step", FeatureValue(frame)}, {"decoder_step", FeatureValue(projection)}}))
                .value();
        const auto token = int(out.multiArray("token_id")->value(0));
        const auto durationIndex = int(out.multiArray("duration")->value(0));
        // The joint answers with an index into the duration table, not with a number of frames.
        const int duration = int(search.durations[size_t(durationIndex)]);
        if (token == search.blank) {
            // A blank leaves the decoder's state alone, so staying on the frame would ask the
            // joint the same question forever.
            t += std::max(duration, 1);
            emitted = 0;
            continue;
        }
        // Recorded before `t` moves, so the token carries the frame it was found on.
        tokens.push_back({token, t, durationIndex, float(out.multiArray("token_prob")->value(0))});
        step(token);
        if (duration > 0) {
            t += duration;
            // Bounds the tokens of zero duration: with a maxSymbols of 3, the third in a row on
            // one frame forces a move to the next.
            emitted = 0;
        } else if (++emitted >= search.maxSymbols) {
            t += 1;
            emitted = 0;
        }
    }
    return tokens;
}
