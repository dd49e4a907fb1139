#pragma once

#include "model/RawEnum.h"

// Which text of a transcript the job page shows.
enum class ViewMode {
    source,
    translated,
};

SCRIVORA_RAW_ENUM(ViewMode, true, 2,
    {ViewMode::source, "Original"},
    {ViewMode::translated, "Translated"});
