/*
 * Defines the two script display modes and the raw text of each.
 */
#pragma once

#include "model/RawEnum.h"

enum class ScriptDisplayMode {
    segments,
    text,
};

SCRIVORA_RAW_ENUM(ScriptDisplayMode, true, 2,
    {ScriptDisplayMode::segments, "segments"},
    {ScriptDisplayMode::text, "text"});
