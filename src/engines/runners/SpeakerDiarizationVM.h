#pragma once

#include "engines/runners/DiarizationProgressTicker.h"

#include "marlowave/Result.h"
#include "marlowave/TimedSpeakerSegment.h"
#include "marlowave/online/DiarizationResult.h"
#include "marlowave/online/DiarizerModels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class Scheduler;
class SystemSettingVM;
class TranscribeJob;

// One job's speaker diarisation runner: runs the online diariser over the job's 16 kHz audio off the
// main thread, maps the diariser's numbered speakers onto the job's speakers (creating the missing
// ones) and gives each segment the speaker whose span overlaps it most.
class SpeakerDiarizationVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    Q_PROPERTY(double diarizatingProgress READ diarizatingProgress NOTIFY changed)
    Q_PROPERTY(QString diarizatingProgressLabel READ diarizatingProgressLabel NOTIFY changed)

public:
    // Where a run gets its models: by default downloaded when missing, then loaded.
    using ModelLoader = std::function<marlowave::Result<marlowave::DiarizerModels>()>;
    struct Services {
        Scheduler* scheduler = nullptr; // the system scheduler when none
        DiarizationProgressTicker::RandomStep randomStep;
        ModelLoader loadModels;
    };

    SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                         QObject* parent = nullptr);
    SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                         Services services, QObject* parent = nullptr);
    ~SpeakerDiarizationVM() override;

    TranscribeJob* transcribeJob() const;

    bool isProcessing() const { return m_isProcessing; }
    // Also set by the speakers tab while it reads the audio it hands over.
    void setIsProcessing(bool value);
    bool hasError() const { return m_hasError; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    double diarizatingProgress() const { return m_progress; }
    QString diarizatingProgressLabel() const { return m_progressLabel; }

    // Labels the job's segments from 16 kHz mono samples; the outcome is published, never thrown.
    void diarize(std::vector<float> samples);
    // Drops the running diarisation: its result is never applied and no record changes.
    void cancel();

    // Creates missing speakers, saves, and gives each segment of positive length its best speaker.
    void applyResults(const std::vector<marlowave::TimedSpeakerSegment>& spans);
    // Appends "Speaker <n>" after the job's highest index; no save.
    void createSpeaker();

signals:
    void changed();

private:
    using Outcome = marlowave::Result<marlowave::DiarizationResult>;

    // Forgets the current run: its result, ticks and run-out no longer reach this runner.
    void dropRun();
    void finishRun(unsigned run, const Outcome& outcome);
    void runOut(unsigned run, int step, std::shared_ptr<const std::vector<marlowave::TimedSpeakerSegment>> spans);
    void complete(const std::vector<marlowave::TimedSpeakerSegment>& spans);
    void fail(const QString& description);
    void setProgress(double progress, const QString& label);

    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    SystemSettingVM* m_systemSettingVM;
    Scheduler& m_scheduler;
    ModelLoader m_loadModels;
    DiarizationProgressTicker m_ticker;
    unsigned m_run = 0; // a result is applied only while its run is still the current one
    Scheduler::TaskId m_runOutTask = 0;
    bool m_isProcessing = false;
    bool m_hasError = false;
    std::optional<QString> m_errorMessage;
    double m_progress = 0;
    QString m_progressLabel;
};
