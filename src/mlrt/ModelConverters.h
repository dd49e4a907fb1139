#pragma once

#include "Result.h"

#include <string>
#include <vector>

namespace mlrt {

// The published model files this runtime converts into compiled-model folders, one line each.
struct ModelConverter {
    const char* name;     // the mlrt-convert subcommand
    const char* summary;  // what goes in and what comes out
    Status (*convert)(const std::string& inputFile, const std::string& outputFolder);
};

const std::vector<ModelConverter>& modelConverters();
const ModelConverter* findModelConverter(const std::string& name);

}
