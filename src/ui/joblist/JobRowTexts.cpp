/*
 * Supplies the strings a job line shows. Type and status texts come from two constant tables
 * searched by entryOf, and each lookup function picks one column. The duration and detail texts
 * are put together from the job's optional fields, where a missing value is left out.
 */
#include "ui/joblist/JobRowTexts.h"

#include "model/LanguageUtils.h"
#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"

#include <QStringList>

namespace {

struct TypeEntry {
    JobType key;
    const char* symbol;
    const char* name;
};

// unknown has to stay last: entryOf falls back to the last entry, so a type without a line of its
// own reads "Unknown".
constexpr TypeEntry typeTable[] = {
    {JobType::audio, "waveform", "Audio"},
    {JobType::video, "video", "Video"},
    {JobType::recording, "microphone.badge.ellipsis.fill", "Recording"},
    {JobType::app_recording, "microphone.badge.ellipsis.fill", "App Recording"},
    {JobType::dictation, "waveform", "Dictation"},
    {JobType::youtube, "play.rectangle.fill", "Youtube"},
    {JobType::youtubeAudio, "play.rectangle.fill", "Youtube Audio"},
    {JobType::bulk_export, "tray.full.fill", "Bulk Export"},
    {JobType::unknown, "questionmark.circle", "Unknown"},
};

struct StatusEntry {
    JobStatus key;
    const char* badge;
    // What a screen reader says of the status; a badge only where the status is not the usual end.
    const char* name;
    const char* color;
};

// A status added to the enum needs a line here, since entryOf would otherwise give it the last
// one, "Exporting".
constexpr StatusEntry statusTable[] = {
    {JobStatus::pending, "Pending", "Pending", "gray"},
    {JobStatus::running, "Running", "Running", "orange"},
    {JobStatus::translating, "Translating", "Translating", "yellow"},
    {JobStatus::completed, "", "Completed", "green"},
    {JobStatus::failed, "Failed", "Failed", "red"},
    {JobStatus::cancelled, "Cancelled", "Cancelled", "gray"},
    {JobStatus::queued, "Queued", "Queued", "yellow"},
    {JobStatus::downloading, "Downloading", "Downloading", "orange"},
    {JobStatus::exporting, "Exporting", "Exporting", "orange"},
};

// The entry for a key; a key missing from the table gets its last entry.
template <typename Entry, std::size_t count, typename Key>
const Entry& entryOf(const Entry (&table)[count], Key key)
{
    for (const Entry& entry : table)
        if (entry.key == key)
            return entry;
    return table[count - 1];
}

} // namespace

QString JobRowTexts::typeSymbol(JobType type)
{
    // The table's strings are plain ASCII, which fromLatin1 reads correctly; UTF-8 text beyond
    // ASCII would come out garbled.
    return QString::fromLatin1(entryOf(typeTable, type).symbol);
}

QString JobRowTexts::typeName(JobType type)
{
    return QString::fromLatin1(entryOf(typeTable, type).name);
}

QString JobRowTexts::badgeText(JobStatus status)
{
    return QString::fromLatin1(entryOf(statusTable, status).badge);
}

QString JobRowTexts::statusName(JobStatus status)
{
    return QString::fromLatin1(entryOf(statusTable, status).name);
}

QString JobRowTexts::statusColor(JobStatus status)
{
    return QString::fromLatin1(entryOf(statusTable, status).color);
}

QString JobRowTexts::durationText(const TranscribeJob& job)
{
    const std::optional<double> duration = job.duration();
    // Written as "not greater than 0" so that a NaN length, which fails every ordered comparison,
    // gives no text either, just as a negative one does.
    if (!duration || !(*duration > 0))
        return {};
    return TimeUtils::formatDuration(float(*duration));
}

QString JobRowTexts::detailText(const TranscribeJob& job)
{
    QStringList parts;
    // A language that findLanguage does not know is left out, not shown as its raw code. join adds
    // the separator only between two parts, so a model alone stands without a dash.
    if (job.language()) {
        if (const std::optional<LanguageOption> option = LanguageUtils::findLanguage(*job.language()))
            parts << option->label;
    }
    if (job.model())
        parts << *job.model();
    return parts.join(QStringLiteral(" - "));
}
