#pragma once

#include "Repo.h"

#include <array>
#include <string>

namespace marlowave {

// The Parakeet TDT model generations.
enum class AsrModelVersion { v2, v3 };

inline constexpr std::array<AsrModelVersion, 2> allAsrModelVersions{AsrModelVersion::v2, AsrModelVersion::v3};

Repo asrModelRepo(AsrModelVersion version);
// The version's folder under the models root, "parakeet-tdt-0.6b-v3-coreml" for v3.
std::string asrModelFolderName(AsrModelVersion version);

}
