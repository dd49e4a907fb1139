/*
 * Checks that OrderedTasks hands results over in the order the tasks were submitted, even when
 * they finish in another order. runTwelve submits the tasks and then calls finish, passing both
 * the same take callback; an empty status from it means carry on. The tests then examine the
 * record it returns.
 */
#include "marlowave/tasks/OrderedTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace marlowave;

namespace {

using Status = std::optional<std::string>;

// What taking the results of twelve tasks saw.
struct TwelveTasks {
    std::vector<int> taken;
    int mostWaiting = 0; // tasks given and not yet taken
    std::vector<std::thread::id> threads;
    Status status;
};

// Twelve tasks, each later one quicker than the one before, so on several threads they finish back to front.
// Take fails on the result `failsAt`.
TwelveTasks runTwelve(int threads, int failsAt = -1)
{
    TwelveTasks run;
    int given = 0;
    // Guards only run.threads, which the tasks append to; take's own counters rely on take running
    // on the submitting thread.
    std::mutex mutex;
    const auto take = [&](int result) -> Status {
        run.taken.push_back(result);
        // The result just pushed still counts as waiting, hence the + 1: with 3 given and the
        // first being taken, 3 - 1 + 1 = 3.
        run.mostWaiting = std::max(run.mostWaiting, given - int(run.taken.size()) + 1);
        return result == failsAt ? Status("result " + std::to_string(result) + " refused") : std::nullopt;
    };
    // Declared after the locals its tasks refer to, so it is destroyed before them.
    OrderedTasks<int> tasks(threads);
    for (int i = 0; i < 12 && !run.status; ++i) {
        ++given;
        // i is captured by value because the loop moves on while tasks run.
        run.status = tasks.submit(
            [&, i] {
                {
                    std::lock_guard lock(mutex);
                    run.threads.push_back(std::this_thread::get_id());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - i)));
                return i;
            },
            take);
    }
    if (!run.status)
        run.status = tasks.finish(take);
    return run;
}

}

TEST(OrderedTasks, ResultsAreTakenInTheOrderGivenWhateverOrderTheyFinishIn)
{
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const TwelveTasks run = runTwelve(threads);
        EXPECT_FALSE(run.status);
        EXPECT_EQ(run.taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_LE(run.mostWaiting, 2 * threads) << "at most twice as many tasks as threads wait";
        const bool onCaller = std::all_of(run.threads.begin(), run.threads.end(),
                                          [](std::thread::id id) { return id == std::this_thread::get_id(); });
        EXPECT_EQ(onCaller, threads == 1);
    }
}

TEST(OrderedTasks, TheFirstFailureInOrderEndsTheTaking)
{
    for (const int failsAt : {0, 5, 11}) {
        SCOPED_TRACE(failsAt);
        const TwelveTasks run = runTwelve(4, failsAt);
        ASSERT_TRUE(run.status);
        EXPECT_EQ(*run.status, "result " + std::to_string(failsAt) + " refused");
        // The refused result is recorded before take fails, so failsAt 5 leaves six entries, and
        // later results are not taken even if finished.
        ASSERT_EQ(run.taken.size(), size_t(failsAt + 1));
        EXPECT_EQ(run.taken.back(), failsAt);
    }
}
