/*
 * Combines the children's fractions into one weighted fraction and tells an observer when it
 * moves. Children are polled, not listened to, so the observer hears of a change only when
 * reportChange is called.
 */
#include "Progress.h"

#include <algorithm>

namespace sottovox {

std::int64_t Progress::totalUnitCount() const
{
    std::lock_guard lock(m_mutex);
    return m_totalUnitCount;
}

void Progress::setTotalUnitCount(std::int64_t count)
{
    std::lock_guard lock(m_mutex);
    m_totalUnitCount = count;
}

void Progress::raiseTotalUnitCount(std::int64_t count)
{
    std::lock_guard lock(m_mutex);
    m_totalUnitCount = std::max(m_totalUnitCount, count);
}

void Progress::addChild(FractionSource child, std::int64_t pendingUnitCount)
{
    std::lock_guard lock(m_mutex);
    m_children.push_back({std::move(child), pendingUnitCount});
}

// Needs m_mutex held. The child sources run under that lock, which is not recursive, so they must
// not call back into this object. With a total of 100, children of 60 units at 0.5 and 40 units at
// 1.0 give 0.7.
double Progress::fractionLocked() const
{
    if (m_totalUnitCount <= 0)
        return 0;
    double done = 0;
    for (const Child& child : m_children)
        done += std::clamp(child.fraction(), 0.0, 1.0) * double(child.pendingUnitCount);
    return std::clamp(done / double(m_totalUnitCount), 0.0, 1.0);
}

double Progress::fractionCompleted() const
{
    std::lock_guard lock(m_mutex);
    return fractionLocked();
}

bool Progress::isFinished() const
{
    std::lock_guard lock(m_mutex);
    if (m_totalUnitCount <= 0)
        return false;
    // Unfinished children count for nothing here: 60 units at 1.0 and 40 at 0.99 complete 60 of
    // 100.
    std::int64_t completed = 0;
    for (const Child& child : m_children)
        if (child.fraction() >= 1.0)
            completed += child.pendingUnitCount;
    return completed >= m_totalUnitCount;
}

void Progress::setObserver(Observer observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
    // No fraction equals -1, so a new observer is called at the next report even if nothing moved.
    m_lastReported = -1;
}

void Progress::reportChange()
{
    // This copy keeps the observer alive while it runs outside the lock, even if setObserver
    // replaces it meanwhile.
    std::shared_ptr<const Observer> observer;
    double fraction = 0;
    {
        std::lock_guard lock(m_mutex);
        fraction = fractionLocked();
        if (!m_observer || fraction == m_lastReported)
            return;
        m_lastReported = fraction;
        observer = m_observer;
    }
    (*observer)(fraction);
}

} // namespace sottovox
