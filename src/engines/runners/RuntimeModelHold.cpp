/*
 * Keeps one process-wide set of models behind a mutex. Each hold puts its own set in place and
 * restores the one before it, so nested holds must end in reverse order.
 */
#include "engines/runners/RuntimeModelHold.h"

#include <mutex>
#include <utility>

namespace {

std::mutex holdMutex;
std::shared_ptr<HeldRuntimeModels> held;

} // namespace

RuntimeModelHold::RuntimeModelHold(int threadsPerFile)
{
    std::lock_guard lock(holdMutex);
    m_previous = std::exchange(held, std::make_shared<HeldRuntimeModels>(threadsPerFile));
}

RuntimeModelHold::~RuntimeModelHold()
{
    std::lock_guard lock(holdMutex);
    held = std::move(m_previous);
}

std::shared_ptr<HeldRuntimeModels> RuntimeModelHold::current()
{
    std::lock_guard lock(holdMutex);
    return held;
}
