#pragma once

#include "Result.h"
#include "VadManager.h"

#include <ostream>
#include <span>

namespace marlowave {

// The streaming form of the voice-detection tool: the samples are fed to the detector in 256 ms chunks,
// as live audio would arrive, and each speech start or end is printed when it is found, as
// "start<TAB>SECONDS" or "end<TAB>SECONDS".
Status printStreamEvents(VadManager& manager, std::span<const float> samples, std::ostream& out);

}
