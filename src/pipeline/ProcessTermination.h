#pragma once

#include "model/Scheduler.h"

#include <chrono>

class QProcess;

// Ends a child process that is no longer wanted: it is asked to terminate and killed when it is still
// running after a grace period. The process is cut loose from its owner and its handlers and deletes
// itself once it has ended, so the owner may go at once.
class ProcessTermination {
public:
    static constexpr std::chrono::milliseconds gracePeriod{3000};

    static void terminateThenKill(QProcess* process, Scheduler& scheduler);

    // The child is killed when this process dies, even by SIGKILL, so no tool works on for nobody.
    // Call before starting it, from a thread that outlives it (the signal follows the thread that forked).
    static void endWithParent(QProcess& process);
};
