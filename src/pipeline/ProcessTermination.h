#pragma once

#include "model/Scheduler.h"

#include <chrono>
#include <functional>

class QProcess;

// Ends a child process that is no longer wanted: it is asked to terminate and killed when it is still
// running after a grace period. The process is cut loose from its owner and its handlers and deletes
// itself once it has ended, so the owner may go at once; ended runs then, so what it wrote can be cleared.
class ProcessTermination {
public:
    static constexpr std::chrono::milliseconds gracePeriod{3000};

    static void terminateThenKill(QProcess* process, Scheduler& scheduler, std::function<void()> ended = {});
    // The same, returning only once the process has ended, for an owner that cannot wait for the event loop.
    static void terminateThenKillNow(QProcess& process);

    // The child is killed when this process dies, even by SIGKILL, so no tool works on for nobody.
    // Call before starting it, from a thread that outlives it (the signal follows the thread that forked).
    static void endWithParent(QProcess& process);
};
