#pragma once

#include "model/Scheduler.h"

#include <QObject>

#include <chrono>
#include <optional>

class IdleSleepInhibitor;
class SystemSettingVM;
class TranscribeJobListVM;

// Turns queued jobs into transcriptions, one at a time, oldest first. Every 2 s it looks at the job list:
// on its first tick it puts jobs an earlier process left "running" back in the queue; while any job runs
// or waits it keeps the system from idle sleep; with no job running it starts the oldest queued one.
class TranscribeJobQueueVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static constexpr std::chrono::milliseconds interval{2000};
    static constexpr int maxConcurrentJobs = 1;

    TranscribeJobQueueVM(TranscribeJobListVM& transcribeJobListVM, SystemSettingVM& systemSettingVM,
                         Scheduler& scheduler, IdleSleepInhibitor& inhibitor, QObject* parent = nullptr);
    ~TranscribeJobQueueVM() override;

    bool isRunning() const { return m_isRunning; }

    // Starts the tick once; later calls only say so.
    void startQueueTimer();
    // One tick.
    void processQueue();

signals:
    void isRunningChanged();

private:
    void resetStuckJobs();
    void updateSleepAssertion(bool hasWork);

    TranscribeJobListVM& m_transcribeJobListVM;
    SystemSettingVM& m_systemSettingVM;
    Scheduler& m_scheduler;
    IdleSleepInhibitor& m_inhibitor;
    std::optional<Scheduler::TaskId> m_timer;
    bool m_isRunning = false;
    bool m_isFirstRun = true;
};
