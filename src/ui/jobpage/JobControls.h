#pragma once

#include "model/JobStatus.h"

// What the transcript panel's header offers for a job status: the action buttons, the status line,
// the queue notice and whether the pickers and the more-options menu can be opened.
struct JobControls {
    enum class StatusLine { none, progress, error };

    bool showCancel = false;
    bool showStart = false;
    // Restart, Copy and Reflow come together.
    bool showFinishedActions = false;
    StatusLine statusLine = StatusLine::none;
    bool showQueueNotice = false;
    bool pickersEnabled = true;

    bool operator==(const JobControls&) const = default;

    static JobControls forStatus(JobStatus status);
};
