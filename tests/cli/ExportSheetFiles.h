#pragma once

#include "model/ExportFormat.h"
#include "model/Result.h"
#include "processing/ExportOptions.h"

#include <QByteArray>
#include <QString>

class TranscribeJob;

// What the window's export sheet saves for a job: its view model driven as a person drives the sheet
// (the format picked first, then the text mode, language and options, where the format leaves them
// editable) and its Export button, into a folder of its own.
class ExportSheetFiles {
public:
    ExportSheetFiles(TranscribeJob* job, QString folder);

    // The bytes the sheet saved for this format and these options, or why it saved nothing.
    Result<QByteArray> save(ExportFormat format, const ExportOptions& options) const;

private:
    TranscribeJob* m_job;
    QString m_folder;
};
