#pragma once

#include "ui/joblist/JobGroup.h"
#include "ui/joblist/JobRowKind.h"

#include <QDate>

class TranscribeJob;

// One line of the flattened list. A batch header carries its group; job and member lines their job;
// a day header its day. A divider's inset tells a divider under a member (indented) from one under a group.
struct JobRow {
    JobRowKind::Kind kind = JobRowKind::divider;
    QDate day;
    JobGroup group;
    TranscribeJob* job = nullptr;
    bool indented = false;
};
