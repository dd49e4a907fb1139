#include "ui/joblist/JobRowTexts.h"

#include "model/LanguageUtils.h"
#include "model/TimeUtils.h"
#include "model/TranscribeJob.h"

namespace {

struct TypeEntry {
    JobType type;
    const char* symbol;
    const char* name;
};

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
    JobStatus status;
    const char* badge;
    const char* color;
};

constexpr StatusEntry statusTable[] = {
    {JobStatus::pending, "Pending", "gray"},
    {JobStatus::running, "Running", "orange"},
    {JobStatus::translating, "Translating", "yellow"},
    {JobStatus::completed, "", "green"},
    {JobStatus::failed, "Failed", "red"},
    {JobStatus::cancelled, "Cancelled", "gray"},
    {JobStatus::queued, "Queued", "yellow"},
    {JobStatus::downloading, "Downloading", "orange"},
    {JobStatus::exporting, "Exporting", "orange"},
};

const TypeEntry& typeEntry(JobType type)
{
    for (const TypeEntry& entry : typeTable)
        if (entry.type == type)
            return entry;
    return typeTable[std::size(typeTable) - 1];
}

const StatusEntry& statusEntry(JobStatus status)
{
    for (const StatusEntry& entry : statusTable)
        if (entry.status == status)
            return entry;
    return statusTable[0];
}

} // namespace

QString JobRowTexts::typeSymbol(JobType type)
{
    return QString::fromLatin1(typeEntry(type).symbol);
}

QString JobRowTexts::typeName(JobType type)
{
    return QString::fromLatin1(typeEntry(type).name);
}

QString JobRowTexts::badgeText(JobStatus status)
{
    return QString::fromLatin1(statusEntry(status).badge);
}

QString JobRowTexts::statusColor(JobStatus status)
{
    return QString::fromLatin1(statusEntry(status).color);
}

QString JobRowTexts::durationText(const TranscribeJob& job)
{
    const std::optional<double> duration = job.duration();
    if (!duration || !(*duration > 0))
        return {};
    return TimeUtils::formatDuration(float(*duration));
}

QString JobRowTexts::languageText(const TranscribeJob& job)
{
    if (!job.language())
        return {};
    const std::optional<LanguageOption> option = LanguageUtils::findLanguage(*job.language());
    return option ? QStringLiteral("- ") + option->label : QString();
}

QString JobRowTexts::modelText(const TranscribeJob& job)
{
    return job.model() ? QStringLiteral("- ") + *job.model() : QString();
}
