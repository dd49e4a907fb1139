#pragma once

#include "GgufFile.h"
#include "ModelDescription.h"
#include "Result.h"

#include <string>

namespace mlrt {

// How a model's family and features are stored among a coremldata.bin file's GGUF keys:
//   mlrt.family                      text, for example "whisper.encoder"
//   mlrt.inputs, mlrt.outputs        the feature names in order
//   mlrt.feature.<name>.type         "float16", "float32", "float64" or "int32"
//   mlrt.feature.<name>.shape        the shape; -1 marks a dimension of any length
namespace DescriptionKeys {

inline const std::string family = "mlrt.family";
inline const std::string inputs = "mlrt.inputs";
inline const std::string outputs = "mlrt.outputs";
std::string featureType(const std::string& name);
std::string featureShape(const std::string& name);

// The description the file declares, checked for well-formed names, types and shapes.
Result<ModelDescription> read(const GgufFile& file);

}

}
