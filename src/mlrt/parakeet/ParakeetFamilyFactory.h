#pragma once

#include "mlrt/GgufFile.h"
#include "mlrt/ModelDescription.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/Weights.h"

#include <memory>
#include <string>

namespace mlrt {

// Builds a Parakeet family over a checked file, or says why the file does not fit the family.
namespace ParakeetFamilyFactory {

bool knows(const std::string& family);
Result<std::unique_ptr<ModelFamily>> create(const GgufFile& file, const ModelDescription& description,
                                            std::shared_ptr<Weights> weights, int threads);

}

}
