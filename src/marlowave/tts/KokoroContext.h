#pragma once

#include <functional>

namespace marlowave {

class KokoroModelCache;
class LexiconAssetManager;

// The two per-request slots through which the synthesiser finds the caller's model cache and lexicon
// assets. A binding holds on the binding thread for the scope of the call; work handed to other threads
// captures the bindings and rebinds them there.
class KokoroContext {
public:
    static KokoroModelCache* modelCache();
    static LexiconAssetManager* lexiconAssets();

    template <typename Operation>
    static auto withModelCache(KokoroModelCache& cache, Operation&& operation)
    {
        Binding<KokoroModelCache> bound(modelCacheSlot(), &cache);
        return operation();
    }
    template <typename Operation>
    static auto withLexiconAssets(LexiconAssetManager& assets, Operation&& operation)
    {
        Binding<LexiconAssetManager> bound(lexiconSlot(), &assets);
        return operation();
    }

    // Both bindings of the current thread, to carry to another.
    struct Snapshot {
        KokoroModelCache* modelCache = nullptr;
        LexiconAssetManager* lexiconAssets = nullptr;
    };
    static Snapshot snapshot();
    template <typename Operation>
    static auto within(const Snapshot& snapshot, Operation&& operation)
    {
        Binding<KokoroModelCache> cache(modelCacheSlot(), snapshot.modelCache);
        Binding<LexiconAssetManager> assets(lexiconSlot(), snapshot.lexiconAssets);
        return operation();
    }

private:
    template <typename T>
    struct Binding {
        Binding(T*& slot, T* value) : m_slot(slot), m_previous(slot) { slot = value; }
        ~Binding() { m_slot = m_previous; }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;
        T*& m_slot;
        T* m_previous;
    };
    static KokoroModelCache*& modelCacheSlot();
    static LexiconAssetManager*& lexiconSlot();
};

}
