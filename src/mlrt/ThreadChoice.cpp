#include "ThreadChoice.h"

#include <ggml.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace mlrt {

namespace {

// Long enough that looking costs nothing beside a graph, short enough to follow a build that starts or ends.
constexpr std::chrono::milliseconds sampleAge{50};

// The file's first bytes, or an empty string.
std::string head(const char* path)
{
    char text[512];
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    return length > 0 ? std::string(text, size_t(length)) : std::string();
}

// Every runnable task on the machine, this one included: the fourth field of /proc/loadavg, "running/all".
int machineRunning()
{
    double loads[3];
    int running = 0;
    const std::string text = head("/proc/loadavg");
    return std::sscanf(text.c_str(), "%lf %lf %lf %d/", &loads[0], &loads[1], &loads[2], &running) == 4 ? running : 0;
}

// A process's scheduling group: "/autogroup-N" of "/autogroup-N nice K".
std::string autogroupOf(const std::string& process)
{
    const std::string text = head(("/proc/" + process + "/autogroup").c_str());
    return text.substr(0, text.find(' '));
}

// This process's scheduling group where the kernel shares the cores session by session, else nothing.
std::string ownGroup()
{
    return head("/proc/sys/kernel/sched_autogroup_enabled").rfind('1', 0) == 0 ? autogroupOf("self") : std::string();
}

// Threads of one process that are running or waiting for a core.
int runningThreads(const std::string& process)
{
    DIR* tasks = opendir(("/proc/" + process + "/task").c_str());
    if (!tasks)
        return 0;
    int running = 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string stat = head(("/proc/" + process + "/task/" + task->d_name + "/stat").c_str());
        const size_t nameEnd = stat.rfind(')');
        running += nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'R';
    }
    closedir(tasks);
    return running;
}

// Below both, a node is a few microseconds of work on one core: as short as a wait at a barrier. Measured
// graphs sit far from the line: a decoder step about 0.3 MFLOP and 70 KB a node, the VAD 0.05 MFLOP and
// 5 KB; encoders, diarisers and Kokoro 17 MFLOP or 1 MB and more (their own kernels count only by size).
constexpr double coarseFlopsPerNode = 2e6;
constexpr double coarseBytesPerNode = 256 * 1024;

int onlineCores()
{
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

std::atomic<int> freeCores{0};
std::atomic<int64_t> nextSample{0};

}

ThreadChoice::Grain ThreadChoice::grainOf(const ggml_cgraph* graph)
{
    auto* nodes = const_cast<ggml_cgraph*>(graph);
    const int count = ggml_graph_n_nodes(nodes);
    double flops = 0;
    double bytes = 0;
    for (int i = 0; i < count; ++i) {
        const ggml_tensor* node = ggml_graph_node(nodes, i);
        bytes += double(ggml_nbytes(node));
        if (node->op == GGML_OP_MUL_MAT)
            flops += 2.0 * double(node->src[0]->ne[0]) * double(ggml_nelements(node));
    }
    const double perNode = 1.0 / std::max(count, 1);
    return flops * perNode >= coarseFlopsPerNode || bytes * perNode >= coarseBytesPerNode ? Grain::coarse : Grain::fine;
}

int ThreadChoice::threadsFor(int requested, Grain grain)
{
    // One thread is all a fine graph could get anyway; looking at the machine would only cost time.
    if (grain == Grain::coarse || requested <= 1)
        return std::max(requested, 1);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (now >= nextSample.load(std::memory_order_relaxed)) {
        freeCores.store(threadsNow(onlineCores()), std::memory_order_relaxed);
        nextSample.store(now + std::chrono::nanoseconds(sampleAge).count(), std::memory_order_relaxed);
    }
    return std::clamp(freeCores.load(std::memory_order_relaxed), 1, std::max(requested, 1));
}

int ThreadChoice::threadsNow(int requested)
{
    return threadsFor(requested, onlineCores(), othersRunning());
}

int ThreadChoice::threadsForJob(int requested)
{
    constexpr int readings = 5;
    std::array<Others, readings> seen{};
    for (Others& others : seen) {
        others = othersByGroup();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::sort(seen.begin(), seen.end(), [](Others a, Others b) { return a.inGroup + a.elsewhere < b.inGroup + b.elsewhere; });
    return threadsForJob(requested, onlineCores(), seen[readings / 2]);
}

int ThreadChoice::threadsForJob(int requested, int cores, Others others)
{
    requested = std::max(requested, 1);
    const int free = cores - others.inGroup - others.elsewhere;
    if (free >= requested)
        return requested;
    if (others.elsewhere > others.inGroup)
        return std::clamp(free, std::min(2, requested), requested);
    const double share = double(cores) * requested / (requested + others.inGroup + others.elsewhere);
    return std::clamp(int(std::lround(share)), 1, requested);
}

int ThreadChoice::threadsFor(int requested, int cores, int othersRunning)
{
    return std::clamp(cores - othersRunning, 1, std::max(requested, 1));
}

int ThreadChoice::othersRunning()
{
    return std::max(0, machineRunning() - runningThreads("self"));
}

bool ThreadChoice::sessionsGrouped()
{
    return !ownGroup().empty();
}

// Counted from the tasks themselves, which a reading of the kernel's total can miss. Where the kernel groups
// no sessions, every task shares the cores task by task, so all are in the group.
ThreadChoice::Others ThreadChoice::othersByGroup()
{
    const std::string group = ownGroup();
    const std::string self = std::to_string(getpid());
    Others others;
    DIR* processes = opendir("/proc");
    if (!processes)
        return others;
    while (const dirent* entry = readdir(processes)) {
        const std::string process = entry->d_name;
        if (process.find_first_not_of("0123456789") != std::string::npos || process == self)
            continue;
        if (const int running = runningThreads(process))
            (group.empty() || autogroupOf(process) == group ? others.inGroup : others.elsewhere) += running;
    }
    closedir(processes);
    return others;
}

}
