#pragma once

#include "GgufFile.h"
#include "GgufModelWriter.h"
#include "Result.h"
#include "TensorSpec.h"

#include <string>
#include <vector>

namespace mlrt {

// What every converter from a published model file does the same way.
namespace ConverterSupport {

// "<folder>/<name>.mlmodelc/coremldata.bin"
std::string dataPath(const std::string& folder, const std::string& name);

// Each spec's tensor from the source, checked for shape and type and added by reference to its bytes,
// which stay in the source's mapping until the writer has written.
Status addTensors(GgufModelWriter& writer, const std::vector<TensorSpec>& specs, const std::vector<GgufTensor>& source,
                  const uint8_t* base, const std::string& sourceKind);

// Creates the model folder and writes its coremldata.bin through a side file.
Status writeModel(const GgufModelWriter& writer, const std::string& path);

// Writes text to a side file and renames it over the target.
Status writeText(const std::string& path, const std::string& text);

}

}
