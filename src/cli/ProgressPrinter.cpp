/*
 * Picks the printer for a progress style and gives all printers one wording for trouble on
 * standard error.
 */
#include "cli/ProgressPrinter.h"

#include "cli/BarProgressPrinter.h"
#include "cli/CliOutput.h"
#include "cli/JsonProgressPrinter.h"
#include "cli/LineProgressPrinter.h"
#include "cli/TranscribeOptions.h"

void ProgressPrinter::tellError(const FileEvent& file, const QString& reason)
{
    CliOutput::line(stderr, "scrivora-cli: " + file.input + ": " + reason);
}

void ProgressPrinter::warned(const FileEvent& file, const QString& warning)
{
    tellError(file, "warning: " + warning);
}

std::unique_ptr<ProgressPrinter> makeProgressPrinter(ProgressStyle style, std::FILE* out)
{
    switch (style) {
    case ProgressStyle::bar: return std::make_unique<BarProgressPrinter>(out);
    case ProgressStyle::json: return std::make_unique<JsonProgressPrinter>(out);
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enum.
    case ProgressStyle::lines: break;
    }
    return std::make_unique<LineProgressPrinter>(out);
}
