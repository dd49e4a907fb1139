/*
 * Takes one reading of the machine and derives the thread counts from that same reading, so the
 * log line built from it shows exactly the numbers the choice rested on.
 */
#include "JobThreadChoice.h"

#include <cstdio>

namespace mlrt {

JobThreadChoice JobThreadChoice::now(int requested)
{
    const ThreadChoice::Reading reading = ThreadChoice::readingForJob();
    return {requested, reading, ThreadChoice::threadsForJob(requested, reading)};
}

std::string JobThreadChoice::text() const
{
    char text[160];
    std::snprintf(text, sizeof text, "%d threads, %d for fine graphs (%d asked, %d cores, busy tasks: %.1f in this scheduling group, %.1f elsewhere)",
                  threads.coarse, threads.fine, requested, reading.cores, reading.others.inGroup, reading.others.elsewhere);
    return text;
}

}
