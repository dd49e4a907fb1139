/*
 * Simulates progress by adding random steps on a repeating scheduler task, which start() replaces
 * and stop() or destruction cancels.
 */
#include "engines/runners/DiarizationProgressTicker.h"

#include <algorithm>
#include <cmath>
#include <random>

DiarizationProgressTicker::DiarizationProgressTicker(Scheduler& scheduler, RandomStep step)
    : m_scheduler(scheduler), m_step(std::move(step))
{
}

DiarizationProgressTicker::~DiarizationProgressTicker()
{
    stop();
}

DiarizationProgressTicker::RandomStep DiarizationProgressTicker::uniformStep()
{
    return [generator = std::make_shared<std::mt19937>(std::random_device{}())] {
        // The distribution excludes its upper bound, so the next double above 0.06 makes 0.06
        // itself possible.
        std::uniform_real_distribution<double> step(0.02, std::nextafter(0.06, 1.0));
        return step(*generator);
    };
}

void DiarizationProgressTicker::start(Publish publish)
{
    stop();
    m_publish = std::move(publish);
    m_sum = 0;
    m_task = m_scheduler.repeat(std::chrono::milliseconds(200), [this] { tick(); });
}

void DiarizationProgressTicker::stop()
{
    if (m_task)
        m_scheduler.cancel(m_task);
    m_task = 0;
}

void DiarizationProgressTicker::tick()
{
    // From 0.88 a step of 0.05 publishes 0.9; later ticks publish nothing.
    if (m_sum >= 0.9)
        return;
    m_sum += m_step();
    m_publish(std::min(m_sum, 0.9));
}
