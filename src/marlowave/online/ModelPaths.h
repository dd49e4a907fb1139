#pragma once

#include <string>

namespace marlowave {

// Where the two online diarisation models lie.
struct ModelPaths {
    std::string segmentationPath;
    std::string embeddingPath;
};

}
