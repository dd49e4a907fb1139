#pragma once

#include "cli/BatchLane.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// A run over its inputs in list order on a few lanes at once. Stopping cancels the work in flight, waits
// for it to end (at most stopCeilingMs) and removes what it left half made.
class BatchRun : public QObject {
    Q_OBJECT

public:
    static constexpr int stopCeilingMs = 700;
    using Finished = std::function<void(const RunTally&)>;

    BatchRun(BatchLane::Shared shared, QList<Input> inputs, int lanes, QObject* parent = nullptr);
    ~BatchRun() override;

    void start(Finished finished);
    void stop();

private:
    void dispatch();
    void laneEnded(BatchLane::Outcome outcome);
    void end();
    bool anyBusy() const;

    QList<Input> m_inputs;
    std::vector<std::unique_ptr<BatchLane>> m_lanes;
    qsizetype m_next = 0;
    RunTally m_tally;
    QElapsedTimer m_clock;
    ProgressPrinter& m_printer;
    Finished m_finished;
};
