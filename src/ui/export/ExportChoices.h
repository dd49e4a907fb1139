#pragma once

#include "model/ExportFormat.h"
#include "processing/ExportOptions.h"

// Everything an export sheet lets the user choose.
struct ExportChoices {
    ExportFormat format = ExportFormat::plainText;
    ExportOptions options;
    bool showFavOnly = false;

    // One job: running text in the original language, timestamps only.
    static ExportChoices singleJob() { return {}; }
    // Several jobs: as one job, with milliseconds and speakers on as well.
    static ExportChoices batch()
    {
        ExportChoices choices;
        choices.options.showMilliseconds = true;
        choices.options.showSpeakers = true;
        return choices;
    }
};
