// mlrt's Parakeet families against whisper.cpp's own Parakeet code on the same generated model of the
// published v3 sizes (d = 1024, 8 heads, 24 layers unless told fewer, 8192 tokens, f16), the same 15 s of
// audio and the same thread count, in paired, alternating runs:
//   - mel: our preprocessor against whisper.cpp's log-mel spectrogram;
//   - encoder: ours against whisper.cpp's encoder;
//   - decoder and joint steps: one step each, ours against whisper.cpp's (which builds its graph anew);
//   - mlrt's overhead per prediction: a whole decoder and joint prediction of a 16-unit model, whose
//     compute is next to nothing;
//   - end to end per second of audio: all of ours against parakeet_full.
// Usage: parakeet_bench [threads] [pairs] [encoder layers]   (defaults 4, 5, 24)
#include "PairedTimer.h"
#include "ParakeetModelSet.h"
#include "ParakeetReference.h"
#include "ParakeetTestFile.h"
#include "TempFolder.h"

#include "mlrt/parakeet/ParakeetConverter.h"

#include <cstdio>
#include <cstdlib>

using namespace mlrt;
using namespace PairedTimer;

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int layers = argc > 3 ? std::atoi(argv[3]) : 24;

    TempFolder folder;
    ParakeetTestFile file;
    file.parameters = ParakeetHyperParameters{};
    file.parameters.audioLayers = layers;
    file.weightType = GGML_TYPE_F16;
    const std::string path = folder.file("parakeet-v3-sized.bin");
    std::printf("writing a %d-layer f16 model...\n", layers);
    if (!file.write(path) || !ParakeetConverter::convert(path, folder.file("converted"))) {
        std::fprintf(stderr, "the benchmark model could not be made\n");
        return 1;
    }
    std::string problem;
    std::optional<ParakeetModelSet> ours = ParakeetModelSet::load(folder.file("converted"), threads, problem);
    std::unique_ptr<ParakeetReference> theirs = ParakeetReference::open(path, threads);
    if (!ours || !theirs) {
        std::fprintf(stderr, "the models did not load: %s\n", problem.c_str());
        return 1;
    }

    const size_t samples = 240000;
    const std::vector<float> audio = speechLike(samples, 3);
    const ParakeetHyperParameters& p = file.parameters;
    const ParakeetModelSet::Search search{p.vocabularySize, p.maxSymbols, file.durations};
    ours->greedy(audio, samples, search);
    theirs->transcribe(audio);

    // Each stage on its own, alternating one run of ours with one of whisper.cpp's.
    const DictionaryFeatureProvider audioInput({{"audio_signal", FeatureValue(floatArray(audio, {1, int64_t(samples)}))},
                                                {"audio_length", FeatureValue(intArray(double(samples)))}});
    const DictionaryFeatureProvider mel = ours->preprocessor->predict(audioInput).value();
    const DictionaryFeatureProvider encoded = ours->encoder->predict(mel).value();
    int melFrames = 0, frames = 0;
    theirs->mel(audio, melFrames);
    theirs->encode(frames);
    Pairs melPairs, encoderPairs, decoderPairs, jointPairs;
    for (int i = 0; i < pairs; ++i) {
        pair(melPairs, i, [&] { ours->preprocessor->predict(audioInput); }, [&] { theirs->mel(audio, melFrames); });
        pair(encoderPairs, i, [&] { ours->encoder->predict(mel); }, [&] { theirs->encode(frames); });
    }
    const std::vector<int64_t> lstm{p.predictionLayers, 1, p.predictionDim};
    const std::vector<float> state = randomValues(size_t(p.predictionLayers * p.predictionDim), 1, 0.5f);
    const MultiArray hidden = floatArray(state, lstm);
    const MultiArray encoderOutput = *encoded.multiArray("encoder");
    const int64_t width = encoderOutput.shape()[2];
    const std::vector<float> projection = randomValues(size_t(p.predictionDim), 2, 1.0f);
    const MultiArray decoderStep = floatArray(projection, {1, p.predictionDim, 1});
    for (int i = 0; i < 40 * pairs; ++i) {
        const int token = (i * 37) % p.vocabularySize;
        pair(decoderPairs, i, [&] { ours->predictStep(token, hidden, hidden); }, [&] { theirs->predict(token, state, state); });
        const int t = i % frames;
        const MultiArray frame = encoderOutput.view({1, p.audioState, 1}, t, {p.audioState * width, width, 1}).value();
        const DictionaryFeatureProvider jointInput({{"encoder_step", FeatureValue(frame)}, {"decoder_step", FeatureValue(decoderStep)}});
        pair(jointPairs, i, [&] { ours->joint->predict(jointInput); }, [&] { theirs->joint(t, projection); });
    }

    // mlrt's own cost of a prediction: steps of a model so small (16 units, 17 tokens) that computing
    // them takes next to nothing, on one thread so that no waiting for other threads counts.
    TempFolder tinyFolder;
    ParakeetTestFile tinyFile;
    std::optional<ParakeetModelSet> tiny;
    if (tinyFile.write(tinyFolder.file("tiny.bin")) && ParakeetConverter::convert(tinyFolder.file("tiny.bin"), tinyFolder.file("converted")))
        tiny = ParakeetModelSet::load(tinyFolder.file("converted"), 1, problem);
    if (!tiny) {
        std::fprintf(stderr, "the tiny model did not load: %s\n", problem.c_str());
        return 1;
    }
    const ParakeetHyperParameters& q = tinyFile.parameters;
    const MultiArray tinyState = MultiArray::make({q.predictionLayers, 1, q.predictionDim}, ElementType::float32).value();
    const DictionaryFeatureProvider tinyDecoderInput({{"targets", FeatureValue(intArray(1, {1, 1}))}, {"target_length", FeatureValue(intArray(1))},
                                                      {"h_in", FeatureValue(tinyState)}, {"c_in", FeatureValue(tinyState)}});
    const DictionaryFeatureProvider tinyJointInput(
        {{"encoder_step", FeatureValue(MultiArray::make({1, q.audioState, 1}, ElementType::float32).value())},
         {"decoder_step", FeatureValue(MultiArray::make({1, q.predictionDim, 1}, ElementType::float32).value())}});
    std::vector<double> tinyDecoder, tinyJoint;
    for (int i = 0; i < 2000; ++i) {
        tinyDecoder.push_back(seconds([&] { tiny->decoder->predict(tinyDecoderInput); }));
        tinyJoint.push_back(seconds([&] { tiny->joint->predict(tinyJointInput); }));
    }

    // The whole transcription.
    Pairs total;
    size_t tokens = 0;
    for (int i = 0; i < pairs; ++i) {
        double oursTotal = 0, theirsTotal = 0;
        alternate(
            i, [&] { oursTotal = seconds([&] { tokens = ours->greedy(audio, samples, search).size(); }); },
            [&] { theirsTotal = seconds([&] { theirs->transcribe(audio); }); });
        total.add(oursTotal / 15.0, theirsTotal / 15.0);
    }
    std::printf("threads %d, %d pairs, %d layers, %zu tokens over 15 s\n", threads, pairs, layers, tokens);
    melPairs.print("mel (15 s)");
    encoderPairs.print("encoder (15 s)");
    decoderPairs.print("decoder step");
    jointPairs.print("joint step");
    std::printf("whole prediction of a 16-unit model, 1 thread: decoder %.1f us, joint %.1f us (mlrt's overhead and little more)\n",
                median(tinyDecoder) * 1e6, median(tinyJoint) * 1e6);
    total.print("end to end per second of audio");
    return 0;
}
