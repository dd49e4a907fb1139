#pragma once

#include <sys/types.h>

#include <vector>

// Processes that keep one core each busy until they go out of scope; they die with this one.
class BusyProcesses {
public:
    explicit BusyProcesses(int count);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> m_children;
};
