#pragma once

#include "mlrt/GgufFile.h"
#include "mlrt/GgufModelWriter.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// The sizes of the speech decoder's generator, from config.json's "istftnet", kept in the converted
// file under "kokoro.istftnet.".
struct KokoroGeneratorParameters {
    std::vector<int64_t> upsampleRates;
    std::vector<int64_t> upsampleKernels;
    std::vector<int64_t> residualKernels;
    std::vector<int64_t> residualDilations;  // three per residual kernel, one list after the other
    int64_t initialChannels = 0;
    int64_t fftSize = 0;
    int64_t hop = 0;

    static constexpr int dilationsPerBlock = 3;

    // Audio samples per point of the pitch curve.
    int64_t upsampleScale() const;
    int64_t channels(size_t stage) const { return initialChannels >> (stage + 1); }

    static Result<KokoroGeneratorParameters> fromConfig(const std::string& configJson);
    static Result<KokoroGeneratorParameters> fromFile(const GgufFile& file);
    void write(GgufModelWriter& writer) const;
};

}
