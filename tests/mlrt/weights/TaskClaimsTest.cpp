#include "mlrt/diarisation/TaskClaims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace mlrt;

namespace {

// Runs one use of the claims on nth real threads; gives which thread ran each task (-1: none, -2: more
// than one). Thread `slow`, as one the system holds up, stays in its first task until every other
// thread is through.
std::vector<int> runOnThreads(TaskClaims& claims, int64_t tasks, int nth, int slow = -1)
{
    std::vector<std::atomic<int>> ranBy(static_cast<size_t>(tasks));
    for (auto& owner : ranBy)
        owner.store(-1);
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int ith = 0; ith < nth; ++ith)
        threads.emplace_back([&, ith] {
            bool first = true;
            claims.run(tasks, ith, nth, [&](int64_t task) {
                while (ith == slow && first && through.load() < nth - 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                first = false;
                int none = -1;
                if (!ranBy[size_t(task)].compare_exchange_strong(none, ith))
                    ranBy[size_t(task)].store(-2);
            });
            ++through;
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int> result;
    for (const auto& owner : ranBy)
        result.push_back(owner.load());
    return result;
}

}

// Every task runs exactly once, use after use of the same claims, with more threads than tasks too.
TEST(TaskClaimsTest, EveryTaskRunsOnceInEveryRun)
{
    TaskClaims claims;
    for (const auto& [tasks, nth] : {std::pair<int64_t, int>{100, 4}, {3, 8}, {1, 1}, {0, 3}, {57, 7}, {100, 4}})
        for (int run = 0; run < 3; ++run)
            for (int owner : runOnThreads(claims, tasks, nth))
                EXPECT_GE(owner, 0) << tasks << " tasks on " << nth << " threads, run " << run;
}

// A thread held up in its first task leaves the rest of its run to the others, and the claims serve
// the next run in full.
TEST(TaskClaimsTest, OthersTakeOverTheRunOfAHeldUpThread)
{
    TaskClaims claims;
    const std::vector<int> owners = runOnThreads(claims, 40, 4, 1);
    int takenOver = 0;
    for (int64_t task = 10; task < 20; ++task) {
        EXPECT_GE(owners[size_t(task)], 0);
        takenOver += owners[size_t(task)] != 1;
    }
    EXPECT_GE(takenOver, 9);
    for (int owner : runOnThreads(claims, 40, 4))
        EXPECT_GE(owner, 0);
}
