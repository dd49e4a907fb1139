#pragma once

#include "Result.h"

#include <string>
#include <vector>

namespace marlowave {

// Reads a PCM (8/16/24/32-bit integer) or 32-bit float WAV file as 16 kHz mono samples. The chunks are
// walked to find "fmt " and "data", and the data is read in blocks, so extra chunks and large files
// are handled.
class WavFileReader {
public:
    static Result<std::vector<float>> read16kMono(const std::string& path);
};

}
