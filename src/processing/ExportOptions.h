#pragma once

#include "model/LanguageExportMode.h"
#include "model/TextExportMode.h"

// The choices one export is written with.
struct ExportOptions {
    bool showTimestamps = true;
    bool showMilliseconds = false;
    bool showSpeakers = false;
    TextExportMode textExportMode = TextExportMode::full;
    LanguageExportMode languageExportMode = LanguageExportMode::original;
};
