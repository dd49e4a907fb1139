#pragma once

#include "marlowave/AppLogger.h"

#include <mutex>

namespace marlowave {

// Makes sure the core lexicon file is in the cache; failures are only logged.
class LexiconAssetManager {
public:
    LexiconAssetManager();
    void ensureCoreAssets();

private:
    AppLogger m_logger;
    std::mutex m_mutex;
};

}
