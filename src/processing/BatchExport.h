#pragma once

#include "model/ExportFormat.h"
#include "processing/ExportOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

class TranscribeJob;

// One export of several jobs into one folder: every completed job gets a file in the same format.
// Nothing is overwritten: a name that is taken (by a file, a folder or a link), in the folder or earlier
// in the run, gets " (2)", " (3)"... before its extension. The outcome says what was written, skipped and failed.
class BatchExport {
public:
    struct Options {
        ExportFormat format = ExportFormat::plainText;
        ExportOptions exportOptions;
        bool showFavOnly = false;
    };
    struct Failure {
        QString title;
        QString reason;
    };
    struct Outcome {
        QStringList writtenFiles;
        QStringList skippedTitles;
        QList<Failure> failures;
    };

    static Outcome exportAllJobs(const QList<TranscribeJob*>& jobs, const Options& options, const QString& folder);
};
