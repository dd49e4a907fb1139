#pragma once

#include "model/JobStatus.h"
#include "model/JobType.h"

#include <QString>
#include <QVariantList>

class TranscribeJob;

// The fixed tables of a job line: the symbol and name of each job type, each status's badge text and
// colour, and the texts of the title and detail lines. Symbols keep their catalogue names; the views map
// them onto drawn icons.
class JobRowTexts {
public:
    JobRowTexts() = delete;

    static QString typeSymbol(JobType type);
    static QString typeName(JobType type);
    // Empty for a completed job: it shows no badge.
    static QString badgeText(JobStatus status);
    // The status in a word, "Completed" included, for a row read aloud.
    static QString statusName(JobStatus status);
    // One of "gray", "orange", "yellow", "red", "green".
    static QString statusColor(JobStatus status);
    // Empty when the job has no length or a length of 0.
    static QString durationText(const TranscribeJob& job);
    // The language's name and the model, those that are known, joined by " - "; empty when neither is.
    static QString detailText(const TranscribeJob& job);
};
