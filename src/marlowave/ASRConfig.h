/*
 * Groups the sample rate and the decoder settings, compared member by member.
 */
#pragma once

#include "TdtConfig.h"

#include <cstdint>

namespace marlowave {

struct ASRConfig {
    std::int64_t sampleRate = 16000;
    TdtConfig tdtConfig;

    static ASRConfig defaultConfig() { return {}; }
    bool operator==(const ASRConfig&) const = default;
};

}
