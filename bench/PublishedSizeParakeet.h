#pragma once

#include "ParakeetTestFile.h"

#include "mlrt/parakeet/ParakeetConverter.h"

#include <cstdio>
#include <string>

// Writes a generated f16 Parakeet model of the published sizes (with the given number of encoder layers) to
// path and converts it into converted; on failure prints so and returns false.
inline bool writePublishedSizeParakeet(const std::string& path, const std::string& converted, int layers)
{
    ParakeetTestFile file;
    file.parameters = mlrt::ParakeetHyperParameters{};
    file.parameters.audioLayers = layers;
    file.weightType = GGML_TYPE_F16;
    if (file.write(path) && mlrt::ParakeetConverter::convert(path, converted))
        return true;
    std::fprintf(stderr, "the benchmark model could not be made\n");
    return false;
}
