/*
 * Pairs the two text export modes with the strings "Text" and "Segments".
 */
#pragma once

#include "model/RawEnum.h"

enum class TextExportMode {
    full,
    segmented,
};

SCRIVORA_RAW_ENUM(TextExportMode, true, 2,
    {TextExportMode::full, "Text"},
    {TextExportMode::segmented, "Segments"});
