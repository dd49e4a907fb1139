/*
 * Lists the states a job can be in, each with a text equal to its enumerator's name.
 */
#pragma once

#include "model/RawEnum.h"

enum class JobStatus {
    pending,
    running,
    translating,
    completed,
    failed,
    cancelled,
    queued,
    downloading,
    exporting,
};

/* The 9 equals the number of pairs, so adding a status changes both. */
SCRIVORA_RAW_ENUM(JobStatus, true, 9,
    {JobStatus::pending, "pending"},
    {JobStatus::running, "running"},
    {JobStatus::translating, "translating"},
    {JobStatus::completed, "completed"},
    {JobStatus::failed, "failed"},
    {JobStatus::cancelled, "cancelled"},
    {JobStatus::queued, "queued"},
    {JobStatus::downloading, "downloading"},
    {JobStatus::exporting, "exporting"});
