#pragma once

#include "model/JobStatus.h"

#include <QList>
#include <QStringList>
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
    // What was dropped or picked, sorted: the local audio and video files (by content type), and for each
    // other URL a line naming it and why it is not imported.
    struct Selection {
        QList<QUrl> media;
        QStringList refused;
    };
    static Selection select(const QList<QUrl>& urls);
    // The toast that names the refused files; empty when nothing was refused.
    static QString refusalText(const QStringList& refused);
    // context bounds the duration reads: none lands once it is destroyed.
    static QList<TranscribeJob*> importFiles(const QList<QUrl>& urls, JobListAccess& jobList,
                                             const SystemSettingVM& settings, QObject* context);
};
