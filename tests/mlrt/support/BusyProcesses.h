#pragma once

#include <sys/types.h>

#include <vector>

// Processes that keep one core each busy until they go out of scope; they die with this one.
class BusyProcesses {
public:
    // Where the kernel's fair share places them: in this program's session, they share one scheduling group
    // with it; all in one session of their own, they are like a parallel build started in another terminal
    // (the kernel groups each session's tasks and shares the cores between the groups).
    enum class Session { shared, own };

    explicit BusyProcesses(int count, Session session = Session::shared);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> m_children;
};
