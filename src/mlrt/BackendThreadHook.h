#pragma once

#include "GraphThreadTally.h"

#include <ggml-backend.h>

namespace mlrt {

// Lets graphs that another library computes on the CPU backend (whisper.cpp, which sets one thread count
// before every graph of a whole job) run on the counts a job chose by grain, like mlrt's own graphs: a
// decoder step on the cores other programs leave free, an encoder on the count asked for. The library finds
// how to set the count through the backend's registry, so the registry hands it a setter that remembers the
// count and makes the backend choose again before each graph. Only a job that asks for it gets the choice:
// the count changes the order of a graph's sums, and a comparison with the library's own results needs the
// count it set.
class BackendThreadHook {
public:
    // Once, on the loaded registry, before any library asks it for the setter.
    static void install(ggml_backend_reg_t registry);

    // While one lives, the fine graphs the constructing thread computes take at most `fineThreads` (the job's
    // choice, made once), its coarse graphs the count the library set, and it counts them by what they took.
    class Choosing {
    public:
        explicit Choosing(int fineThreads);
        ~Choosing();
        Choosing(const Choosing&) = delete;
        Choosing& operator=(const Choosing&) = delete;

        // The count a graph the library set `requested` for takes.
        int threadsFor(int requested, const ggml_cgraph* graph);
        const GraphThreadTally& tally() const { return m_tally; }

    private:
        int m_fineThreads;
        GraphThreadTally m_tally;
        Choosing* m_previous;
    };
};

}
