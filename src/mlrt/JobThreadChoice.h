#pragma once

#include "ThreadChoice.h"

#include <string>

namespace mlrt {

// A whole job's thread counts with what they were chosen from, so a log can say why a job ran as it did.
struct JobThreadChoice {
    int requested = 1;
    ThreadChoice::Reading reading;
    ThreadChoice::JobThreads threads;

    // Looks at the machine now.
    static JobThreadChoice now(int requested);
    // "3 threads, 1 for fine graphs (4 asked, 8 cores, busy tasks: 8 in this scheduling group, 0 elsewhere)".
    std::string text() const;
};

}
