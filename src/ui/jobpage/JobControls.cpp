/*
 * Maps a job status to the header's controls; a case names only the fields that differ from the
 * struct's defaults.
 */
#include "ui/jobpage/JobControls.h"

JobControls JobControls::forStatus(JobStatus status)
{
    using Line = StatusLine;
    switch (status) {
    case JobStatus::running:
        return {.showCancel = true, .statusLine = Line::progress, .pickersEnabled = false};
    case JobStatus::queued:
        return {.showCancel = true, .showQueueNotice = true, .pickersEnabled = false};
    case JobStatus::completed:
        return {.showFinishedActions = true};
    case JobStatus::failed:
        return {.showFinishedActions = true, .statusLine = Line::error};
    case JobStatus::downloading:
        return {.showStart = true, .statusLine = Line::progress};
    // These are listed instead of using a default label, so the compiler can warn about a status
    // not handled here.
    case JobStatus::pending:
    case JobStatus::translating:
    case JobStatus::cancelled:
    case JobStatus::exporting:
        break;
    }
    return {.showStart = true};
}
