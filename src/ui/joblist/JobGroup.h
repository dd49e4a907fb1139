#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class TranscribeJob;

// What the list draws as one unit: a batch (its virtual job and its listed members) or a single job,
// keyed by the batch id or, outside a batch, by the job's own id.
struct JobGroup {
    std::optional<QString> batchId;
    TranscribeJob* virtualJob = nullptr;
    QList<TranscribeJob*> jobs;

    // The virtual job's creation, else the newest member's; the distant past for an empty group.
    QDateTime groupDate() const;
    // The key by which the list remembers a group's expansion.
    QString groupKey() const;
};
