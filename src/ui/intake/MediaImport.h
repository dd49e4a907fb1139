#pragma once

#include "model/JobStatus.h"

#include <QList>
#include <QUrl>

#include <optional>

class JobListAccess;
class QObject;
class SystemSettingVM;
class TranscribeJob;

// Turns media files into jobs: one stored job per file, put at the front of the list, queued or left
// pending by the settings, its length read in afterwards.
class MediaImport {
public:
    MediaImport() = delete;

    // Unset counts as on. With it off, one file waits for the user and several are queued.
    static JobStatus importStatus(std::optional<bool> autoStartTranscribeOnImport, qsizetype count);
    // The dropped URLs that are local audio or video files, by content type; others are left out.
    static QList<QUrl> mediaUrls(const QList<QUrl>& dropped);
    // context bounds the duration reads: none lands once it is destroyed.
    static QList<TranscribeJob*> importFiles(const QList<QUrl>& urls, JobListAccess& jobList,
                                             const SystemSettingVM& settings, QObject* context);
};
