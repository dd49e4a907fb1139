#pragma once

#include "WhisperMLModel.h"

namespace sottovox {

// The decoder's key-value prefill model: "task" and "language" to "key_cache_prefill" and "value_cache_prefill".
class TextDecoderContextPrefill : public WhisperMLModel {};

} // namespace sottovox
