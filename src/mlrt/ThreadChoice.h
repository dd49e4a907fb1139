#pragma once

struct ggml_cgraph;

namespace mlrt {

// How many threads a computation runs on. ggml's workers meet at a barrier after every graph node, and a
// worker that loses its core to another program holds up all the others until it gets a core back. A graph
// of many small nodes (a decoder step, the VAD) then waits far longer than it computes: while other
// programs keep the cores busy it runs on the cores they leave free, on one thread when there are none,
// which has no barriers at all. A graph of large nodes (an encoder, a vocoder) loses less at each barrier
// than it gains from its threads' share of the busy cores, so it keeps the caller's count. The caller's
// count is always the upper bound.
class ThreadChoice {
public:
    enum class Grain { fine, coarse };

    // Small nodes on average: little work between two barriers.
    static Grain grainOf(const ggml_cgraph* graph);
    // For a graph of that grain, now. Looks at the machine at most once every few milliseconds, so it is
    // cheap before every graph.
    static int threadsFor(int requested, Grain grain);
    // For a fine graph, looking at the machine now.
    static int threadsNow(int requested);
    // For a whole job that keeps one count from start to end (whisper.cpp takes one for a whole file): the
    // free cores over a few readings some milliseconds apart, so neither a task passing through nor one the
    // kernel misses in a reading decides it.
    static int threadsForJob(int requested);
    // The rule for a fine graph: the cores the others leave free, at most the caller's count, at least one.
    static int threadsFor(int requested, int cores, int othersRunning);
    // Tasks of other processes running or waiting for a core now.
    static int othersRunning();
};

}
