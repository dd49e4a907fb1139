#pragma once

#include "model/RawEnum.h"

// What a web-video download fetches: the audio alone or the video with its audio.
enum class DownloadType {
    audio,
    video,
};

SCRIVORA_RAW_ENUM(DownloadType, true, 2,
    {DownloadType::audio, "Audio"},
    {DownloadType::video, "Video"});
