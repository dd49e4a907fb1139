#pragma once

#include <chrono>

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
    // Tasks of other processes that want a core, on average over a short time (one always running or waiting
    // for a core counts one, one that does so half of the time a half), by how the kernel shares the cores
    // with them: task by task inside this process's scheduling group (its session, when the kernel groups
    // sessions), group by group outside.
    struct Others {
        double inGroup = 0;
        double elsewhere = 0;
    };
    // The machine as a whole job sees it when it starts.
    struct Reading {
        int cores = 1;
        Others others;
    };
    // Averaged over some milliseconds, so neither a task passing through nor the moment of a reading decides
    // it: the same load gives the same reading.
    static Reading readingForJob();
    // The counts a whole job keeps from start to end (whisper.cpp takes one count for a whole file): one for
    // the job and its coarse graphs, one for its fine graphs. Chosen once, so every graph of the job and every
    // job on the same load runs alike.
    struct JobThreads {
        int coarse = 1;
        int fine = 1;
    };
    // The rule for a whole job. Where the cores are free, the caller's count. Busy tasks in this group share
    // the cores task by task, so the job takes its fair share of them (with one busy task per core and four
    // asked for, three: fewer lose more to the lost cores than they save at barriers). Busy groups elsewhere
    // get the cores group by group, spread over every core, so each thread of the job shares its core and
    // waits at barriers for the others: two threads, or the free cores when more are free. Its fine graphs
    // take the rule for a fine graph within that count.
    static JobThreads threadsForJob(int requested, Reading reading);
    // The rule for a fine graph: the cores the others leave free, at most the caller's count, at least one.
    static int threadsFor(int requested, int cores, int othersRunning);
    // Tasks of other processes running or waiting for a core now.
    static int othersRunning();
    // What other processes' tasks wanted of the cores over `window`.
    static Others othersOver(std::chrono::milliseconds window);
    // Whether the kernel shares the cores session by session; where it does not, every task is in the group.
    static bool sessionsGrouped();
};

}
