#pragma once

#include "model/Scheduler.h"
#include "pipeline/ProgressText.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class TranscribeJob;

// The live progress of one row: while the row is on screen and its job runs or downloads, reads the
// job's progress every 0.5 s (the first read 0.5 s after the start). The last values stay after it stops.
class JobRowProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY progressChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)

public:
    static constexpr std::chrono::milliseconds interval{500};
    using Reader = std::function<ProgressText(TranscribeJob&)>;

    // read gives the job's current progress pair for its status.
    JobRowProgress(TranscribeJob& job, Reader read, Scheduler& scheduler, QObject* parent = nullptr);
    ~JobRowProgress() override;

    double progress() const { return m_current.progress; }
    QString progressLabel() const { return m_current.text; }
    bool onScreen() const { return m_onScreen; }
    void setOnScreen(bool onScreen);
    bool isPolling() const { return m_timer.has_value(); }

signals:
    void progressChanged();
    void onScreenChanged();

private:
    bool isBusy() const;
    void follow();
    void start();
    void stop();
    void refresh();

    QPointer<TranscribeJob> m_job;
    Reader m_read;
    Scheduler& m_scheduler;
    bool m_onScreen = false;
    std::optional<Scheduler::TaskId> m_timer;
    ProgressText m_current;
};
