#pragma once

#include "model/LanguageExportMode.h"
#include "model/SubtitleSpeakerStyle.h"
#include "model/TextExportMode.h"

// The choices one export is written with.
struct ExportOptions {
    bool showTimestamps = true;
    bool showMilliseconds = false;
    bool showSpeakers = false;
    TextExportMode textExportMode = TextExportMode::full;
    LanguageExportMode languageExportMode = LanguageExportMode::original;
    // How speaker names are written when showSpeakers is on: the forms players show by default.
    SubtitleSpeakerStyle srtSpeakerStyle = SubtitleSpeakerStyle::colon;
    SubtitleSpeakerStyle vttSpeakerStyle = SubtitleSpeakerStyle::voice;
};
