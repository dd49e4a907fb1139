#pragma once

#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <mutex>

namespace marlowave {

// Makes sure the core lexicon file is in the cache; a failure is logged and returned, so what reads the
// lexicon can say why it is missing.
class LexiconAssetManager {
public:
    LexiconAssetManager();
    Status ensureCoreAssets();

private:
    AppLogger m_logger;
    std::mutex m_mutex;
};

}
