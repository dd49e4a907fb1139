#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The peak of the resident memory a process and all its descendants hold together, sampled every 20 ms: one
// process's kernel high-water mark says nothing of the eight others GNU parallel runs beside it. The tree is
// looked up anew every 100 ms (reading every process's parent costs more than reading the tree's memory).
class ProcessTreeMemory {
public:
    explicit ProcessTreeMemory(pid_t root) : m_root(root), m_thread([this] { sample(); }) {}
    ~ProcessTreeMemory() { stop(); }
    ProcessTreeMemory(const ProcessTreeMemory&) = delete;
    ProcessTreeMemory& operator=(const ProcessTreeMemory&) = delete;

    // Stops sampling; the peak in kilobytes.
    long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peakKilobytes;
    }

private:
    static std::map<pid_t, pid_t> parents()
    {
        std::map<pid_t, pid_t> parentOf;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // The command's name may hold spaces and parentheses; the fields after its last ')' do not.
            const size_t close = line.rfind(')');
            char state = 0;
            int parent = 0;
            if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
                parentOf[pid_t(std::stol(name))] = pid_t(parent);
        }
        return parentOf;
    }

    static long residentKilobytes(pid_t pid)
    {
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long size = 0, resident = 0;
        if (!(statm >> size >> resident))
            return 0;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }

    std::vector<pid_t> tree() const
    {
        const std::map<pid_t, pid_t> parentOf = parents();
        std::vector<pid_t> members{m_root};
        for (size_t at = 0; at < members.size(); ++at)
            for (const auto& [pid, parent] : parentOf)
                if (parent == members[at])
                    members.push_back(pid);
        return members;
    }

    void sample()
    {
        std::vector<pid_t> members;
        for (int turn = 0; !m_stop; ++turn) {
            if (turn % 5 == 0)
                members = tree();
            long total = 0;
            for (pid_t pid : members)
                total += residentKilobytes(pid);
            m_peakKilobytes = std::max(m_peakKilobytes.load(), total);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    pid_t m_root;
    std::atomic<bool> m_stop = false;
    std::atomic<long> m_peakKilobytes = 0;
    std::thread m_thread;
};
