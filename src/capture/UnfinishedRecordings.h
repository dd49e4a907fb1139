#pragma once

#include <QList>
#include <QString>

#include <optional>

// The recordings being written, remembered outside the process, so one cut off by a crash, a kill or a
// power cut is found at the next start. Its file is readable up to its last written fragment.
class UnfinishedRecordings {
public:
    UnfinishedRecordings() = delete;

    struct Entry {
        QString path;
        // Set for a recording of an application's sound, none for the microphone.
        std::optional<QString> appName;
    };

    static void begin(const Entry& recording);
    // The file was finished or removed.
    static void end(const QString& path);
    // The recordings that were never finished and whose files still exist; all are forgotten.
    static QList<Entry> takeLeftovers();
};
