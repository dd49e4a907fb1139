/*
 * Names the five categories for a job list; each text is the same as its enumerator's name.
 */
#pragma once

#include "model/RawEnum.h"

enum class JobListCategory {
    all,
    files,
    recordings,
    youtube,
    bulks,
};

SCRIVORA_RAW_ENUM(JobListCategory, false, 5,
    {JobListCategory::all, "all"},
    {JobListCategory::files, "files"},
    {JobListCategory::recordings, "recordings"},
    {JobListCategory::youtube, "youtube"},
    {JobListCategory::bulks, "bulks"});
