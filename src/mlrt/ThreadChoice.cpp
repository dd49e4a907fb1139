#include "ThreadChoice.h"

#include <ggml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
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

// The cores the others leave free, to the nearest whole core.
int freeCores(int cores, ThreadChoice::Others others)
{
    return int(std::lround(cores - others.inGroup - others.elsewhere));
}

// The job rule's count for a whole job and its coarse graphs.
int coarseForJob(int requested, int cores, ThreadChoice::Others others)
{
    const int free = freeCores(cores, others);
    if (free >= requested)
        return requested;
    if (others.elsewhere > others.inGroup)
        return std::clamp(free, std::min(2, requested), requested);
    const double share = double(cores) * requested / (requested + others.inGroup + others.elsewhere);
    return std::clamp(int(std::lround(share)), 1, requested);
}

// Nanoseconds each task of another process has spent on a core or waiting for one (the first two fields of
// its schedstat), keyed "process/task", with whether it is in `group` (every task when `group` is empty).
struct TaskTime {
    bool inGroup = false;
    double nanoseconds = 0;
    bool runnable = false; // running or waiting for a core at the look
};

std::map<std::string, TaskTime> taskTimes(const std::string& group)
{
    const std::string self = std::to_string(getpid());
    std::map<std::string, TaskTime> times;
    DIR* processes = opendir("/proc");
    if (!processes)
        return times;
    while (const dirent* entry = readdir(processes)) {
        const std::string process = entry->d_name;
        if (process.find_first_not_of("0123456789") != std::string::npos || process == self)
            continue;
        DIR* tasks = opendir(("/proc/" + process + "/task").c_str());
        if (!tasks)
            continue;
        const bool inGroup = group.empty() || autogroupOf(process) == group;
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            const std::string key = process + "/" + task->d_name;
            double running = 0;
            double waiting = 0;
            const std::string path = "/proc/" + process + "/task/" + task->d_name;
            if (std::sscanf(head((path + "/schedstat").c_str()).c_str(), "%lf %lf", &running, &waiting) != 2)
                continue;
            const std::string stat = head((path + "/stat").c_str());
            const size_t nameEnd = stat.rfind(')');
            times[key] = {inGroup, running + waiting, nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'R'};
        }
        closedir(tasks);
    }
    closedir(processes);
    return times;
}

// The kernel adds a task's wait for a core to its schedstat only when the task gets the core, so over a short
// window a busy task shows anything from a small part to well over all of it. One that wanted a core for
// most of the window, or was runnable at both ends of it, counts as one that always does; at most one core
// a task.
double wantedCore(double fraction)
{
    return fraction >= 0.5 ? 1.0 : std::max(fraction, 0.0);
}

std::atomic<int> sampledFree{0};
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
        sampledFree.store(threadsNow(onlineCores()), std::memory_order_relaxed);
        nextSample.store(now + std::chrono::nanoseconds(sampleAge).count(), std::memory_order_relaxed);
    }
    return std::clamp(sampledFree.load(std::memory_order_relaxed), 1, std::max(requested, 1));
}

int ThreadChoice::threadsNow(int requested)
{
    return threadsFor(requested, onlineCores(), othersRunning());
}

ThreadChoice::Reading ThreadChoice::readingForJob()
{
    // A few scheduler time slices: long enough that a task waiting its turn shows as busy, short beside a job.
    return {onlineCores(), othersOver(std::chrono::milliseconds(20))};
}

ThreadChoice::JobThreads ThreadChoice::threadsForJob(int requested, Reading reading)
{
    requested = std::max(requested, 1);
    const int coarse = coarseForJob(requested, reading.cores, reading.others);
    return {coarse, std::clamp(freeCores(reading.cores, reading.others), 1, coarse)};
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

// Counted from the tasks themselves, which a reading of the kernel's total can miss, and from the time they
// spent wanting a core, which a glance at their states gets only by chance. Where the kernel groups no
// sessions, every task shares the cores task by task, so all are in the group.
ThreadChoice::Others ThreadChoice::othersOver(std::chrono::milliseconds window)
{
    using Clock = std::chrono::steady_clock;
    const std::string group = ownGroup();
    // Each look takes a while itself: the window runs from the middle of one to the middle of the other.
    const Clock::time_point firstStart = Clock::now();
    const std::map<std::string, TaskTime> before = taskTimes(group);
    const Clock::time_point firstEnd = Clock::now();
    std::this_thread::sleep_for(window);
    const Clock::time_point secondStart = Clock::now();
    const std::map<std::string, TaskTime> after = taskTimes(group);
    const Clock::time_point secondEnd = Clock::now();
    const double elapsed = std::chrono::duration<double, std::nano>((secondStart - firstStart) + (secondEnd - firstEnd)).count() / 2;
    Others others;
    for (const auto& [task, time] : after) {
        const auto earlier = before.find(task);
        const double busy = time.nanoseconds - (earlier == before.end() ? 0 : earlier->second.nanoseconds);
        const bool alwaysRunnable = time.runnable && earlier != before.end() && earlier->second.runnable;
        (time.inGroup ? others.inGroup : others.elsewhere) += alwaysRunnable ? 1.0 : wantedCore(busy / std::max(elapsed, 1.0));
    }
    return others;
}

}
