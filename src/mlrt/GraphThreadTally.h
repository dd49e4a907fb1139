#pragma once

#include "ThreadChoice.h"

#include <map>
#include <string>
#include <tuple>

namespace mlrt {

// How many of a job's graphs ran on which thread count, by grain and the count the library asked for: what
// a log shows of the job's choices without a line for each of its hundreds of graphs.
class GraphThreadTally {
public:
    void add(ThreadChoice::Grain grain, int requested, int chosen);
    // "212 fine graphs on 1 of 4 threads, 4 coarse graphs on 3 of 3 threads", or "no graphs".
    std::string text() const;

private:
    std::map<std::tuple<ThreadChoice::Grain, int, int>, int> m_graphs;
};

}
