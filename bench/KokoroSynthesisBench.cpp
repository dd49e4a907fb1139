// Kokoro synthesis on mlrt: 30 s of speech (two full 15-second chunks) from a random network with the
// published sizes, timed per repetition; prints the real-time factor.
//
//   kokoro_synthesis_bench [threads] [repetitions]
//
// ggml's OpenMP threads spin at every graph node's barrier unless OMP_WAIT_POLICY=passive; on a loaded
// machine the spinning costs several times the work, so the header says which it was.
#include "PairedTimer.h"

#include "mlrt/Model.h"
#include "mlrt/ModelConverters.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

mlrt::DictionaryFeatureProvider chunk(const mlrt::Model& model, int seed)
{
    const int64_t tokens = model.modelDescription().input("input_ids")->shape[1];
    const int64_t width = model.modelDescription().input("ref_s")->shape[1];
    auto ids = mlrt::MultiArray::make({1, tokens}, mlrt::ElementType::int32).value();
    auto mask = mlrt::MultiArray::make({1, tokens}, mlrt::ElementType::int32).value();
    auto voice = mlrt::MultiArray::make({1, width}, mlrt::ElementType::float32).value();
    auto phases = mlrt::MultiArray::make({1, 9}, mlrt::ElementType::float32).value();
    for (int64_t i = 0; i < tokens; ++i) {
        ids.setValue(i, i == 0 || i + 1 == tokens ? 0 : 1 + (i * 7 + seed) % 170);
        mask.setValue(i, 1);
    }
    for (int64_t i = 0; i < width; ++i)
        voice.setValue(i, 0.1 * double((i * 13 + seed) % 17 - 8) / 8.0);
    return mlrt::DictionaryFeatureProvider({{"input_ids", mlrt::FeatureValue(ids)}, {"attention_mask", mlrt::FeatureValue(mask)},
                                            {"ref_s", mlrt::FeatureValue(voice)}, {"random_phases", mlrt::FeatureValue(phases)}});
}

}

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path folder = fs::temp_directory_path() / "kokoro-synthesis-bench";
    fs::create_directories(folder);
    if (!fs::exists(folder / "kokoro_21_15s.mlmodelc")) {
        const std::string command = "/usr/bin/python3 " SCRIVORA_SOURCE_DIR "/bench/kokoro_spec_model.py " + folder.string();
        if (std::system(command.c_str()) != 0)
            return 1;
        const mlrt::Status converted = mlrt::findModelConverter("kokoro")->convert((folder / "kokoro.pth").string(), folder.string());
        if (!converted) {
            std::fprintf(stderr, "%s\n", converted.error().message.c_str());
            return 1;
        }
    }
    auto model = mlrt::Model::load((folder / "kokoro_21_15s.mlmodelc").string(), mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuOnly, threads});
    if (!model) {
        std::fprintf(stderr, "%s\n", model.error().message.c_str());
        return 1;
    }
    const char* waitPolicy = std::getenv("OMP_WAIT_POLICY");
    std::printf("threads %d, OMP_WAIT_POLICY %s\n", threads, waitPolicy ? waitPolicy : "unset");
    std::vector<double> factors;
    for (int r = 0; r < repetitions; ++r) {
        double speech = 0.0;
        const double elapsed = PairedTimer::seconds([&] {
            for (int c = 0; c < 2; ++c) {
                auto result = model.value().predict(chunk(model.value(), r * 2 + c));
                if (result)
                    speech += result.value().featureValue("audio_length_samples")->multiArray().value(0) / 24000.0;
            }
        });
        factors.push_back(elapsed / speech);
        std::printf("repetition %d: %.2f s of speech in %.2f s, real-time factor %.3f\n", r, speech, elapsed, elapsed / speech);
    }
    std::printf("median real-time factor %.3f\n", PairedTimer::median(factors));
    return 0;
}
