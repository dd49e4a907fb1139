#pragma once

#include "ui/joblist/JobDaySection.h"
#include "ui/joblist/JobRow.h"

#include <QList>
#include <QSet>
#include <QString>

// Lays day sections out as lines: a header per day, then per group either a batch header (with its
// members, newest first, while expanded) or one job line, each group closed by a divider.
class JobRowSequence {
public:
    JobRowSequence() = delete;

    static QList<JobRow> build(const QList<JobDaySection>& sections, const QSet<QString>& expandedBatchIds);

private:
    static void appendBatch(QList<JobRow>& rows, const JobGroup& group, bool expanded);
};
