#pragma once

#include "ParakeetReference.h"

#include "mlrt/Model.h"

#include <optional>
#include <string>
#include <vector>

// Our four converted Parakeet models, driven the way whisper.cpp's Parakeet code drives its own: one
// preprocessor and encoder pass, then its greedy token-and-duration search.
class ParakeetModelSet {
public:
    // The folder holds the converter's output.
    static std::optional<ParakeetModelSet> load(const std::string& folder, int threads, std::string& problem,
                                                mlrt::ComputeUnits units = mlrt::ComputeUnits::cpuOnly);

    // The audio padded to `total` samples with noise that "audio_length" hides.
    mlrt::DictionaryFeatureProvider mel(const std::vector<float>& audio, size_t total) const;
    mlrt::Result<mlrt::DictionaryFeatureProvider> predictStep(int token, const mlrt::MultiArray& hidden,
                                                              const mlrt::MultiArray& cell) const;
    struct Search {
        int blank = 0;
        int maxSymbols = 0;
        std::vector<uint32_t> durations;
    };
    std::vector<ParakeetReference::Token> greedy(const std::vector<float>& audio, size_t total, const Search& search) const;

    std::optional<mlrt::Model> preprocessor, encoder, decoder, joint;

private:
    ParakeetModelSet() = default;
};

// Noise of a given spread, the same for the same seed.
std::vector<float> randomValues(size_t count, uint32_t seed, float spread);
// Tones that come and go over noise.
std::vector<float> speechLike(size_t count, uint32_t seed);
mlrt::MultiArray floatArray(const std::vector<float>& values, std::vector<int64_t> shape);
mlrt::MultiArray intArray(double value, std::vector<int64_t> shape = {1});
