/*
 * Sends each message to the installed sink, or to stderr without one.
 */
#include "Log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace mlrt {

namespace {

std::mutex sinkMutex;
std::shared_ptr<const Log::Sink> installed;

}

void Log::setSink(Sink sink)
{
    auto stored = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex);
    installed = std::move(stored);
}

void Log::info(const std::string& message)
{
    // The sink runs on a copy taken under the lock, so it may log or replace itself without
    // deadlock and stays alive until it returns.
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = installed;
    }
    if (sink) {
        (*sink)(message);
        return;
    }
    // One fprintf a line keeps lines from several threads whole.
    std::fprintf(stderr, "[mlrt] %s\n", message.c_str());
}

}
