/*
 * Turns the events of a run into compact JSON objects, one a line. Events about a file pass
 * through emitEvent, which adds the keys they share; the closing tally belongs to no file and is
 * written directly. Progress is thinned by remembering the last stage and percent under the file's
 * number, an entry that done and failed remove again.
 */
#include "cli/JsonProgressPrinter.h"

#include "cli/CliOutput.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

// The fields come by value, so the shared keys can be added to a copy; inserted last, they replace
// any field of the same name.
void JsonProgressPrinter::emitEvent(const QString& event, const FileEvent& file, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), event);
    fields.insert(QStringLiteral("input"), file.input);
    fields.insert(QStringLiteral("number"), file.number);
    fields.insert(QStringLiteral("total"), file.total);
    CliOutput::line(m_out, QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
}

void JsonProgressPrinter::started(const FileEvent& file)
{
    emitEvent(QStringLiteral("started"), file, {});
}

void JsonProgressPrinter::stage(const FileEvent& file, const QString& stage)
{
    emitEvent(QStringLiteral("stage"), file, {{"stage", stage}});
}

void JsonProgressPrinter::progress(const FileEvent& file, const QString& stage, double fraction, double elapsed)
{
    // Rounding down keeps 100 for a fraction that has reached the end: 0.999 gives 99. The clamp
    // holds fractions outside 0 to 1 within 0 to 100.
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    const QPair<QString, int> now(stage, percent);
    // Both parts are compared, so a new stage is told even at the percent the last one ended on.
    if (m_told.value(file.number) == now)
        return;
    m_told.insert(file.number, now);
    // Seconds are rounded to a tenth: 12.34 becomes 123.4, then 123, then 12.3.
    emitEvent(QStringLiteral("progress"), file,
              {{"stage", stage}, {"percent", percent}, {"elapsed", std::round(elapsed * 10) / 10}});
}

void JsonProgressPrinter::done(const FileEvent& file, const FileDone& done)
{
    m_told.remove(file.number);
    QJsonObject fields{{"outputs", QJsonArray::fromStringList(done.outputs)},
                       {"seconds", std::round(done.seconds * 10) / 10}};
    // The key is left out, not set to null, when no device is known.
    if (done.device)
        fields.insert(QStringLiteral("device"), *done.device);
    emitEvent(QStringLiteral("done"), file, fields);
}

void JsonProgressPrinter::skipped(const FileEvent& file, const QStringList& outputs)
{
    emitEvent(QStringLiteral("skipped"), file, {{"outputs", QJsonArray::fromStringList(outputs)}});
}

void JsonProgressPrinter::failed(const FileEvent& file, const QString& reason)
{
    m_told.remove(file.number);
    emitEvent(QStringLiteral("failed"), file, {{"error", reason}});
    tellError(file, reason);
}

void JsonProgressPrinter::warned(const FileEvent& file, const QString& warning)
{
    emitEvent(QStringLiteral("warning"), file, {{"warning", warning}});
    ProgressPrinter::warned(file, warning);
}

void JsonProgressPrinter::finished(const RunTally& tally, double seconds)
{
    const QJsonObject fields{{"event", "finished"},          {"done", tally.done},
                             {"skipped", tally.skipped},     {"failed", tally.failed},
                             {"stopped", tally.stopped},     {"seconds", std::round(seconds * 10) / 10}};
    CliOutput::line(m_out, QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
}
