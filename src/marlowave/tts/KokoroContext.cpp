/*
 * Keeps both slots as function-local thread_local pointers, so every thread starts with null in
 * both, and a binding made on one thread is not seen by another.
 */
#include "KokoroContext.h"

namespace marlowave {

KokoroModelCache*& KokoroContext::modelCacheSlot()
{
    thread_local KokoroModelCache* slot = nullptr;
    return slot;
}

LexiconAssetManager*& KokoroContext::lexiconSlot()
{
    thread_local LexiconAssetManager* slot = nullptr;
    return slot;
}

KokoroModelCache* KokoroContext::modelCache()
{
    return modelCacheSlot();
}

LexiconAssetManager* KokoroContext::lexiconAssets()
{
    return lexiconSlot();
}

KokoroContext::Snapshot KokoroContext::snapshot()
{
    return {modelCacheSlot(), lexiconSlot()};
}

}
