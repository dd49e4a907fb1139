#pragma once

#include "model/TranslateEngine.h"
#include "pipeline/BulkTranscriptionConfig.h"
#include "pipeline/BulkTranscriptionJobs.h"

#include <QDateTime>
#include <QString>

// The rules by which a confirmed bulk request becomes a batch: one virtual job of type "bulk_export" named
// after the moment of confirmation, and one queued job per file unless a watched folder will add them.
// Every job carries the request's model, language and automatic-export choices.
class BulkTranscriptionRequest {
public:
    // The raw values of the set flags in flag order, joined by "," without spaces; empty when none is set.
    static QString exportFormatsText(const BulkTranscriptionConfig::ExportFormats& formats);
    // "yyyyMMddHHmmss" of the local time: the batch's id and the end of its title.
    static QString batchTimestamp(const QDateTime& confirmedAt);
    // translateEngine is the settings' engine, which the file jobs take.
    static BulkTranscriptionJobs makeJobs(const BulkTranscriptionConfig& config, const QDateTime& confirmedAt,
                                          TranslateEngine translateEngine);

private:
    static void applyChoices(TranscribeJob& job, const BulkTranscriptionConfig& config);
};
