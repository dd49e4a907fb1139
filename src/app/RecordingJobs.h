#pragma once

#include "model/JobType.h"

#include <QObject>
#include <QString>

#include <optional>

class JobListAccess;
class SystemSettingVM;
class TranscribeJob;

// Turns a finished recording into a job at the top of the list: queued when the settings transcribe
// recordings at once, otherwise pending; its duration is read from the file afterwards.
class RecordingJobs {
public:
    RecordingJobs() = delete;

    static TranscribeJob* add(JobListAccess& jobList, const SystemSettingVM& settings, const QString& path, JobType type,
                              const std::optional<QString>& appName, QObject* context);
};
