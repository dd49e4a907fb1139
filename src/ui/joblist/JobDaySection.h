#pragma once

#include "ui/joblist/JobGroup.h"

#include <QDate>
#include <QList>

// The groups of one local calendar day, newest first.
struct JobDaySection {
    QDate day;
    QList<JobGroup> groups;
};
