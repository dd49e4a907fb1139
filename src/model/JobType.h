/*
 * Lists the kinds of job, with texts that repeat the enumerator names exactly, underscores and
 * capitals included.
 */
#pragma once

#include "model/RawEnum.h"

enum class JobType {
    audio,
    video,
    recording,
    app_recording,
    dictation,
    youtube,
    youtubeAudio,
    bulk_export,
    /* FileUtils::jobTypeForFile returns this when a name suggests neither audio nor video. */
    unknown,
};

SCRIVORA_RAW_ENUM(JobType, true, 9,
    {JobType::audio, "audio"},
    {JobType::video, "video"},
    {JobType::recording, "recording"},
    {JobType::app_recording, "app_recording"},
    {JobType::dictation, "dictation"},
    {JobType::youtube, "youtube"},
    {JobType::youtubeAudio, "youtubeAudio"},
    {JobType::bulk_export, "bulk_export"},
    {JobType::unknown, "unknown"});
