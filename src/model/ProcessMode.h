/*
 * Pairs two listable cases with their fixed raw texts.
 */
#pragma once

#include "model/RawEnum.h"

enum class ProcessMode {
    compact,
    segments,
};

SCRIVORA_RAW_ENUM(ProcessMode, true, 2,
    {ProcessMode::compact, "compact"},
    {ProcessMode::segments, "segments"});
