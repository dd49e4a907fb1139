#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace mlrt {

// The tasks of one operation shared among the threads that run it: each thread takes its own even run
// of tasks one at a time, then helps the others with what is left of theirs, so a thread the system
// holds up delays the others by its current task only, not by its whole share. The last thread to
// finish resets the claims for the operation's next run, so every thread of a run must call run().
class TaskClaims {
public:
    static constexpr int maxThreads = 64;

    // Calls work(task) for every task of [0, tasks) that this thread claims; thread ith of nth.
    template <typename Work>
    void run(int64_t tasks, int ith, int nth, Work&& work)
    {
        if (nth > maxThreads) {
            for (int64_t task = tasks * ith / nth; task < tasks * (ith + 1) / nth; ++task)
                work(task);
            return;
        }
        for (int k = 0; k < nth; ++k) {
            const int owner = (ith + k) % nth;
            const int64_t begin = tasks * owner / nth;
            const int64_t end = tasks * (owner + 1) / nth;
            for (int64_t task = begin + m_taken[owner].count.fetch_add(1); task < end; task = begin + m_taken[owner].count.fetch_add(1))
                work(task);
        }
        if (m_finished.fetch_add(1) + 1 == nth) {
            for (int owner = 0; owner < nth; ++owner)
                m_taken[owner].count.store(0);
            m_finished.store(0);
        }
    }

private:
    // One cache line per thread's run, so claims on different runs do not contend.
    struct alignas(64) Taken {
        std::atomic<int64_t> count{0};
    };
    Taken m_taken[maxThreads];
    alignas(64) std::atomic<int> m_finished{0};
};

}
