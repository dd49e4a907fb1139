/*
 * Writes the events of a run as plain text lines, those about a file starting with its number, the
 * total and the input. Progress fractions are ignored, so a log grows by events and not by time; a
 * failure is also passed to tellError.
 */
#include "cli/LineProgressPrinter.h"

#include "cli/CliOutput.h"

void LineProgressPrinter::line(const FileEvent& file, const QString& text)
{
    // The two texts go in with one arg call, because a "%4" inside an input's name would otherwise
    // be taken as a placeholder.
    CliOutput::line(m_out, QString("[%1/%2] %3: %4").arg(file.number).arg(file.total).arg(file.input, text));
}

void LineProgressPrinter::started(const FileEvent& file)
{
    line(file, QStringLiteral("started"));
}

void LineProgressPrinter::stage(const FileEvent& file, const QString& stage)
{
    line(file, stage);
}

void LineProgressPrinter::done(const FileEvent& file, const FileDone& done)
{
    const QString device = done.device ? " on " + *done.device : QString();
    line(file, QString("done in %1 s%2: %3").arg(done.seconds, 0, 'f', 1).arg(device, done.outputs.join(", ")));
}

void LineProgressPrinter::skipped(const FileEvent& file, const QStringList& outputs)
{
    line(file, "skipped, its outputs exist: " + outputs.join(", "));
}

void LineProgressPrinter::failed(const FileEvent& file, const QString& reason)
{
    line(file, "failed: " + reason);
    tellError(file, reason);
}

void LineProgressPrinter::finished(const RunTally& tally, double seconds)
{
    CliOutput::line(m_out, QString("%1: %2 done, %3 skipped, %4 failed in %5 s")
                     .arg(tally.stopped ? "stopped" : "finished")
                     .arg(tally.done)
                     .arg(tally.skipped)
                     .arg(tally.failed)
                     .arg(seconds, 0, 'f', 1));
}
