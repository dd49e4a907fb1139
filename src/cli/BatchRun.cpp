/*
 * Hands the inputs in list order to whichever lanes are idle, counts how each one ended and calls
 * the caller back once. Each lane's end schedules another dispatch, and the run ends when no lane
 * is busy and the list is used up or the run was stopped.
 */
#include "cli/BatchRun.h"

#include <QTimer>

BatchRun::BatchRun(BatchLane::Shared shared, QList<Input> inputs, int lanes, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_printer(shared.printer)
{
    // At least one lane is made, even for a count of 0.
    for (int i = 0; i < std::max(1, lanes); ++i)
        m_lanes.push_back(std::make_unique<BatchLane>(shared));
}

BatchRun::~BatchRun() = default;

void BatchRun::start(Finished finished)
{
    m_finished = std::move(finished);
    m_clock.start();
    // Started from the event loop, so a run that ends at once still ends after exec() began.
    QTimer::singleShot(0, this, &BatchRun::dispatch);
}

bool BatchRun::anyBusy() const
{
    return std::any_of(m_lanes.cbegin(), m_lanes.cend(), [](const auto& lane) { return lane->isBusy(); });
}

void BatchRun::dispatch()
{
    for (const auto& lane : m_lanes) {
        if (m_tally.stopped || m_next >= m_inputs.size())
            break;
        if (lane->isBusy())
            continue;
        const qsizetype index = m_next++;
        // Positions are shown from 1, so index 0 of 3 is file 1 of 3.
        lane->run(m_inputs[index], {index + 1, m_inputs.size(), m_inputs[index].text},
                  [this](BatchLane::Outcome outcome) { laneEnded(outcome); });
    }
    if (!anyBusy() && (m_tally.stopped || m_next >= m_inputs.size()))
        end();
}

void BatchRun::laneEnded(BatchLane::Outcome outcome)
{
    // A stopped input is not counted; stop() marks the tally itself.
    switch (outcome) {
    case BatchLane::Outcome::done: ++m_tally.done; break;
    case BatchLane::Outcome::skipped: ++m_tally.skipped; break;
    case BatchLane::Outcome::failed: ++m_tally.failed; break;
    case BatchLane::Outcome::stopped: break;
    }
    // The next input starts from the event loop, not from inside the finished one's call chain.
    QTimer::singleShot(0, this, &BatchRun::dispatch);
}

void BatchRun::stop()
{
    if (std::exchange(m_tally.stopped, true))
        return;
    for (const auto& lane : m_lanes)
        if (lane->isBusy())
            lane->stop();
    // The ceiling ends the run even if a lane has not reported by then.
    QTimer::singleShot(stopCeilingMs, this, &BatchRun::end);
    if (!anyBusy())
        QTimer::singleShot(0, this, &BatchRun::end);
}

void BatchRun::end()
{
    // The ceiling timer and dispatch() can both arrive here; only the first call counts.
    if (!m_finished)
        return;
    if (m_tally.stopped)
        for (const auto& lane : m_lanes)
            lane->removePartialFiles();
    m_printer.finished(m_tally, m_clock.elapsed() / 1000.0);
    std::exchange(m_finished, {})(m_tally);
}
