#pragma once

#include "model/JobListCategory.h"
#include "model/JobStatus.h"
#include "ui/joblist/JobDaySection.h"

#include <QList>
#include <QString>

#include <optional>

class TranscribeJob;

// Which jobs the list shows (category, search text and status must all let a job through) and how it
// arranges them: day sections, newest day first, each holding batch and single-job groups.
struct JobListFilter {
    JobListCategory category = JobListCategory::all;
    QString searchText;
    std::optional<JobStatus> status;

    bool passes(const TranscribeJob& job) const;
    QList<TranscribeJob*> listed(const QList<TranscribeJob*>& jobs) const;

    // Groups listed jobs by batch and by the local day of each group's date.
    static QList<JobDaySection> groupByDay(const QList<TranscribeJob*>& listed);
    // "Today", "Yesterday" or "yyyy-MM-dd".
    static QString daySectionTitle(QDate day, QDate today);

private:
    bool passesCategory(const TranscribeJob& job) const;
    bool passesSearch(const TranscribeJob& job) const;
};
