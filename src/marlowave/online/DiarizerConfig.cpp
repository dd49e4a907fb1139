/*
 * Hands out the default settings as a copy of one constant.
 */
#include "DiarizerConfig.h"

namespace marlowave {

DiarizerConfig DiarizerConfig::defaultConfig()
{
    static const DiarizerConfig shared{};
    return shared;
}

}
