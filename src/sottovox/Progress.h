#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sottovox {

// The engine's progress over its runs: a unit count and children, each worth some units and reporting its
// own fraction. Observers are called with the fraction whenever it is reported as changed; they run on the
// thread that reports and must not call back into this object.
class Progress {
public:
    using FractionSource = std::function<double()>;
    using Observer = std::function<void(double)>;

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t count);
    // Raises the total to at least `count`.
    void raiseTotalUnitCount(std::int64_t count);
    void addChild(FractionSource child, std::int64_t pendingUnitCount);

    double fractionCompleted() const;
    // True once the finished children's units cover a positive total.
    bool isFinished() const;

    void setObserver(Observer observer);
    // Calls the observer when the fraction differs from the last one it saw.
    void reportChange();

private:
    struct Child {
        FractionSource fraction;
        std::int64_t pendingUnitCount = 0;
    };
    double fractionLocked() const;

    mutable std::mutex m_mutex;
    std::int64_t m_totalUnitCount = 0;
    std::vector<Child> m_children;
    std::shared_ptr<const Observer> m_observer;
    double m_lastReported = -1;
};

} // namespace sottovox
