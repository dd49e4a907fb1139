#pragma once

#include <string>

namespace sottovox {

enum class ModelState { unloading, unloaded, loading, loaded, prewarming, prewarmed, downloading, downloaded };

// What a person reads: prewarming is "Specializing", not the case name.
std::string description(ModelState state);

} // namespace sottovox
