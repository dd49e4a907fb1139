#pragma once

#include "pipeline/BulkTranscriptionConfig.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

class JobListAccess;
class QObject;
class SystemSettingVM;
class TranscribeJob;

// Files a confirmed bulk request: the batch's virtual job and its file jobs go into the store and to
// the front of the list (the last file first), and each file job's length is read in afterwards.
class BulkHandOff {
public:
    BulkHandOff() = delete;

    // The timestamp itself, or with "-2", "-3" … appended when an earlier batch already has it.
    static QString uniqueBatchId(const QString& stamp, const QSet<QString>& taken);
    // Returns the virtual job followed by the file jobs in the request's order.
    static QList<TranscribeJob*> create(const BulkTranscriptionConfig& config, const QDateTime& confirmedAt,
                                        JobListAccess& jobList, const SystemSettingVM& settings, QObject* context);
};
