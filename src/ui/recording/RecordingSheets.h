#pragma once

#include "capture/SoundServerEvents.h"
#include "model/AudioInputProvider.h"
#include "model/JobType.h"
#include "ui/recording/LiveTexts.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class AppAudioRecordingSheetVM;
class AppAudioRecordingStatusSheetVM;
class AppAudioRecordingVM;
class AudioRecordingVM;
class JobListAccess;
class RecordingSheetVM;
class Scheduler;
class SheetPresenter;
class SystemSettingVM;
class TranscribeJob;

// The main window's recording sheets and what it does with their results: the microphone sheet, the
// application picker followed by the application-audio sheet, and the jobs made from finished
// recordings. Each sheet gets a fresh view model while it is shown; the recorders outlive them.
class RecordingSheets : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* recordingSheet READ recordingSheet NOTIFY sheetsChanged)
    Q_PROPERTY(QObject* appPickerSheet READ appPickerSheet NOTIFY sheetsChanged)
    Q_PROPERTY(QObject* appStatusSheet READ appStatusSheet NOTIFY sheetsChanged)

public:
    static constexpr std::chrono::milliseconds statusSheetDelay{300};

    struct Recorders {
        AudioRecordingVM& microphone;
        AppAudioRecordingVM& application;
    };

    RecordingSheets(SheetPresenter& sheets, JobListAccess& jobList, SystemSettingVM& settings, Recorders recorders,
                    Scheduler& scheduler, const AudioInputProvider& inputs = AudioInputProvider::system(),
                    QObject* parent = nullptr);

    // The recorders' live text, which the sheets show.
    void setLiveTexts(LiveTexts* live) { m_live = live; }

    // Opens a job's page; the main window sets it.
    std::function<void(TranscribeJob*)> openJob;

    QObject* recordingSheet() const;
    QObject* appPickerSheet() const;
    QObject* appStatusSheet() const;

    Q_INVOKABLE void showRecordingSheet();
    Q_INVOKABLE void showAppRecordingSheet();
    Q_INVOKABLE void showAppRecordingStatusSheet();
    // "Select" in the picker: the picker closes and the application-audio sheet follows shortly.
    void handleAppRecordingStart();

    // "Start Transcribe" on a finished microphone recording: a queued job with the sheet's duration, its page
    // opened; it runs as soon as no other job holds its place.
    TranscribeJob* addRecordingJob(const QString& path, double duration);
    // A finished application recording: queued or pending as asked, its duration read from the file.
    TranscribeJob* addAppRecordingJob(const QString& path, const QString& appName, bool navigate, bool queue);

signals:
    void sheetsChanged();

private:
    void listenForDevices();
    void devicesChanged();
    void release(QObject* sheet);
    void detach(QObject* sheet);
    TranscribeJob* registerJob(const QString& path, JobType type);

    SheetPresenter& m_sheets;
    JobListAccess& m_jobList;
    SystemSettingVM& m_settings;
    Recorders m_recorders;
    Scheduler& m_scheduler;
    const AudioInputProvider& m_inputs;
    QPointer<LiveTexts> m_live;
    QPointer<RecordingSheetVM> m_recordingSheet;
    QPointer<AppAudioRecordingSheetVM> m_appPickerSheet;
    QPointer<AppAudioRecordingStatusSheetVM> m_appStatusSheet;
    // Microphones that come and go while a recording sheet is shown.
    SoundServerEvents m_deviceEvents;
};
