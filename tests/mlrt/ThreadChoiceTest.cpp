// The thread count ggml graphs run on: a graph of small nodes takes fewer threads while other programs keep
// the cores busy, one of large nodes keeps the caller's count, and neither ever takes more than the caller
// asked for. Busy processes and threads here are real, seen through /proc.
#include "BusyProcesses.h"
#include "HangCeiling.h"
#include "mlrt/ThreadChoice.h"

#include <ggml.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct RuleCase {
    int requested, cores, others, chosen;
};

const RuleCase ruleCases[] = {
    {4, 8, 0, 4},   // a quiet machine: the caller's count
    {4, 8, 3, 4},   // cores enough beside the others
    {4, 8, 6, 2},   // only the free cores
    {4, 8, 8, 1},   // one busy task per core: a single thread, no barriers to wait at
    {4, 8, 30, 1},  // always at least one
    {1, 8, 0, 1},   // the caller's count stays the upper bound
    {16, 8, 0, 8},  // and so do the cores
    {0, 8, 0, 1},
};

struct JobCase {
    int requested, cores;
    double inGroup, elsewhere;
    int coarse, fine;
};

const JobCase jobCases[] = {
    {4, 8, 0, 0, 4, 4},      // a quiet machine: the caller's count
    {4, 8, 0.4, 0.3, 4, 4},  // tasks passing through take no thread
    {4, 8, 2, 2, 4, 4},      // cores enough beside the others
    {4, 8, 8, 0, 3, 1},      // one busy task per core in this group: the job's fair share, fine graphs on one
    {4, 8, 8.3, 0.2, 3, 1},  // the same load with a task passing through: the same counts
    {4, 8, 7.6, 0, 3, 1},    // and with one busy task not quite always busy
    {4, 8, 28, 0, 1, 1},     // many: at least one
    {4, 8, 0, 8, 2, 1},      // a busy group elsewhere: two threads
    {4, 8, 0, 8.4, 2, 1},
    {4, 8, 0, 5, 3, 3},      // or the free cores, when more are free
    {4, 8, 6, 0, 3, 2},      // fine graphs on the free cores
    {1, 8, 0, 8, 1, 1},      // the caller's count stays the upper bound
    {4, 8, 6, 8, 2, 1},      // both: the larger decides
    {4, 8, 8, 2, 2, 1},
    {0, 8, 0, 0, 1, 1},
};

int cores()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The kernel sums its run queues one by one, so a task moving between them can be missed in one reading.
int mostOthersRunning()
{
    int most = 0;
    for (int reading = 0; reading < 3; ++reading)
        most = std::max(most, mlrt::ThreadChoice::othersRunning());
    return most;
}

}

TEST(ThreadChoiceTest, RuleTakesTheFreeCoresWithinTheCallersCount)
{
    for (const RuleCase& c : ruleCases)
        EXPECT_EQ(mlrt::ThreadChoice::threadsFor(c.requested, c.cores, c.others), c.chosen)
            << c.requested << " requested, " << c.cores << " cores, " << c.others << " others";
}

TEST(ThreadChoiceTest, JobRuleTakesItsShareOfTheCoresByHowTheKernelSharesThem)
{
    for (const JobCase& c : jobCases) {
        const mlrt::ThreadChoice::JobThreads chosen = mlrt::ThreadChoice::threadsForJob(c.requested, {c.cores, {c.inGroup, c.elsewhere}});
        EXPECT_EQ(chosen.coarse, c.coarse) << c.requested << " requested, " << c.cores << " cores, " << c.inGroup
                                           << " in this group, " << c.elsewhere << " elsewhere";
        EXPECT_EQ(chosen.fine, c.fine) << c.requested << " requested, " << c.cores << " cores, " << c.inGroup
                                       << " in this group, " << c.elsewhere << " elsewhere";
    }
}

// Whether `seen` says so of a reading before only a hang would still be waiting: the busy processes of a
// session of their own start a moment after their leader.
template<typename Seen>
bool readingShows(Seen seen)
{
    const auto ceiling = std::chrono::steady_clock::now() + hangCeiling;
    while (!seen(mlrt::ThreadChoice::readingForJob().others))
        if (std::chrono::steady_clock::now() > ceiling)
            return false;
    return true;
}

TEST(ThreadChoiceTest, BusyProcessesInThisSessionCountInItsGroupAndOthersElsewhere)
{
    using Others = mlrt::ThreadChoice::Others;
    {
        BusyProcesses busy(cores(), BusyProcesses::Session::shared);
        EXPECT_TRUE(readingShows([](Others others) { return others.inGroup >= cores(); }));
    }
    // A session of their own is a group of their own only where the kernel groups sessions.
    const bool grouped = mlrt::ThreadChoice::sessionsGrouped();
    BusyProcesses apart(cores(), BusyProcesses::Session::own);
    EXPECT_TRUE(readingShows([grouped](Others others) { return (grouped ? others.elsewhere : others.inGroup) >= cores(); }))
        << (grouped ? "the kernel groups sessions" : "the kernel shares the cores task by task");
}

TEST(ThreadChoiceTest, OneBusyProcessPerCoreLeavesOneThreadToFineGraphsOnly)
{
    using Grain = mlrt::ThreadChoice::Grain;
    BusyProcesses busy(cores());
    EXPECT_GE(mostOthersRunning(), cores());
    EXPECT_EQ(mlrt::ThreadChoice::threadsNow(4), 1);
    EXPECT_EQ(mlrt::ThreadChoice::threadsNow(1), 1);
    EXPECT_EQ(mlrt::ThreadChoice::threadsFor(4, Grain::coarse), 4);
    EXPECT_EQ(mlrt::ThreadChoice::threadsFor(2, Grain::coarse), 2);
}

namespace {

// A chain of `nodes` products of a [width] vector (fine) or a [width x rows] matrix (coarse) with a square matrix.
ggml_cgraph* chain(ggml_context* context, int64_t width, int64_t rows, int nodes)
{
    ggml_tensor* weight = ggml_new_tensor_2d(context, GGML_TYPE_F32, width, width);
    ggml_tensor* x = ggml_new_tensor_2d(context, GGML_TYPE_F32, width, rows);
    for (int i = 0; i < nodes; ++i)
        x = ggml_mul_mat(context, weight, x);
    ggml_cgraph* graph = ggml_new_graph(context);
    ggml_build_forward_expand(graph, x);
    return graph;
}

}

TEST(ThreadChoiceTest, GrainFollowsTheWorkInANode)
{
    using Grain = mlrt::ThreadChoice::Grain;
    ggml_init_params params{64 * ggml_tensor_overhead() + 2 * ggml_graph_overhead(), nullptr, true};
    ggml_context* context = ggml_init(params);
    // A decoder step's product: 384 x 384 on one position, 0.3 MFLOP. An encoder's: on 1500 positions.
    EXPECT_EQ(mlrt::ThreadChoice::grainOf(chain(context, 384, 1, 8)), Grain::fine);
    EXPECT_EQ(mlrt::ThreadChoice::grainOf(chain(context, 384, 1500, 8)), Grain::coarse);
    ggml_free(context);
}

namespace {

double jobReadingOthers()
{
    const mlrt::ThreadChoice::Others others = mlrt::ThreadChoice::readingForJob().others;
    return others.inGroup + others.elsewhere;
}

}

TEST(ThreadChoiceTest, ThisProgramsOwnThreadsAreNotOthers)
{
    const int quiet = mostOthersRunning();
    const double quietForJob = jobReadingOthers();
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 2 * cores(); ++i)
        spinners.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    const int spinning = mostOthersRunning();
    const double spinningForJob = jobReadingOthers();
    stop = true;
    for (std::thread& spinner : spinners)
        spinner.join();
    // Counted, they would add twice the cores; other programs' load on a shared machine moves less than that.
    EXPECT_LT(spinning - quiet, cores()) << quiet << " others before, " << spinning << " beside our own busy threads";
    EXPECT_LT(spinningForJob - quietForJob, cores()) << quietForJob << " others for a job before, " << spinningForJob
                                                     << " beside our own busy threads";
}
