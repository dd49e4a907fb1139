#pragma once

#include "capture/MeetingProbe.h"
#include "model/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// Polls every 2 s for a Zoom or Teams call and publishes whether one runs. At most one look is under
// way at a time; ticks that come while one runs are skipped. A look that gave no answer in time changes
// nothing.
class MeetingDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMeetingRunning READ isMeetingRunning NOTIFY meetingRunningChanged)
public:
    using DetectSetting = std::function<std::optional<bool>()>;

    MeetingDetector(DetectSetting detectMeetings, std::unique_ptr<MeetingProbe> probe, Scheduler& scheduler,
                    QObject* parent = nullptr);
    ~MeetingDetector() override;

    bool isMeetingRunning() const { return m_isMeetingRunning; }
    bool isRunning() const { return m_timer.has_value(); }
    void startMeetingDetection();
    // One timer tick.
    void checkMeetings();

    static constexpr std::chrono::milliseconds interval{2000};

signals:
    void meetingRunningChanged(bool oldValue, bool newValue);

private:
    DetectSetting m_detectMeetings;
    std::unique_ptr<MeetingProbe> m_probe;
    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_timer;
    bool m_checking = false;
    bool m_isMeetingRunning = false;
};
