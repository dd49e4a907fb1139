#pragma once

#include "model/Scheduler.h"

#include <functional>

// The diarisation's progress while the diariser works: it hands out no progress of its own, so every
// 200 ms a random step of 0.02 to 0.06 is added until 0.9 is reached.
class DiarizationProgressTicker {
public:
    // A step drawn uniformly from 0.02 to 0.06, both ends included.
    using RandomStep = std::function<double()>;
    using Publish = std::function<void(double progress)>;

    DiarizationProgressTicker(Scheduler& scheduler, RandomStep step);
    ~DiarizationProgressTicker();
    DiarizationProgressTicker(const DiarizationProgressTicker&) = delete;
    DiarizationProgressTicker& operator=(const DiarizationProgressTicker&) = delete;

    static RandomStep uniformStep();

    // Starts again from 0; every change is published.
    void start(Publish publish);
    void stop();

private:
    void tick();

    Scheduler& m_scheduler;
    RandomStep m_step;
    Publish m_publish;
    Scheduler::TaskId m_task = 0;
    double m_sum = 0;
};
