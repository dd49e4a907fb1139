#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace marlowave {

// A few threads that take submitted tasks in the order given, each task on one thread; kept for a whole
// run, so the threads' OpenMP workers are started once. With no threads, submit runs the task at once on
// the caller's thread. The destructor drops the tasks not yet started and waits for the running ones.
class TaskThreads {
public:
    explicit TaskThreads(int count);
    ~TaskThreads();
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    void submit(std::function<void()> task);

private:
    void work(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::jthread> m_threads;
};

}
