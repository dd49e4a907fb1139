/*
 * Keeps a per-thread limit on graph threads that nested objects can only tighten: 8 inside 4 stays
 * 4.
 */
#include "ThreadCap.h"

#include <algorithm>

namespace mlrt {

namespace {

thread_local int cap = 0;

}

ThreadCap::ThreadCap(int threads) : m_previous(cap)
{
    if (threads > 0)
        cap = m_previous > 0 ? std::min(m_previous, threads) : threads;
}

ThreadCap::~ThreadCap()
{
    cap = m_previous;
}

int ThreadCap::applied(int threads)
{
    return cap > 0 ? std::min(threads, cap) : threads;
}

}
