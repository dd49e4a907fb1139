#pragma once

#include "pipeline/ProgressText.h"

#include <QString>

#include <cmath>
#include <optional>

// The rules behind jobProgressText, over any view models with the fields they read: the first busy piece
// of work wins (conversion, then the engine runners, then reflow), then the first failure; a missing view
// model is skipped.
namespace JobProgressRules {

// "label N%" with N the truncated percentage, computed in the progress value's own precision.
template <typename Fraction>
QString withPercent(const QString& label, Fraction progress)
{
    return label + QString::number(qint64(std::trunc(progress * Fraction(100)))) + "%";
}

template <typename Runner>
std::optional<ProgressText> transcribing(const Runner* runner)
{
    if (!runner || !runner->isTranscribing())
        return std::nullopt;
    const QString label = runner->transcriptionProgressLabel().value_or("Transcribing...");
    return ProgressText{withPercent(label + " ", runner->transcriptionProgress()), runner->transcriptionProgress()};
}

template <typename Runner>
std::optional<ProgressText> failed(const Runner* runner)
{
    if (!runner || !runner->hasError())
        return std::nullopt;
    return ProgressText{runner->errorMessage().value_or("Transcription failed"), 0};
}

// The Parakeet runner and reflow have no failure text of their own.
template <typename Job, typename Sottovox, typename Marlowave, typename WhisperCpp, typename Apple, typename Reflow>
ProgressText jobProgress(const Job* job, const Sottovox* sottovox, const Marlowave* marlowave,
                         const WhisperCpp* whisperCpp, const Apple* apple, const Reflow* reflow)
{
    if (job && job->isConverting())
        return {withPercent("Processing audio... ", job->conversionProgress()), job->conversionProgress()};
    for (const std::optional<ProgressText>& running :
         {transcribing(sottovox), transcribing(marlowave), transcribing(whisperCpp), transcribing(apple)})
        if (running)
            return *running;
    if (reflow && reflow->isProcessing())
        return {reflow->progressLabel(), reflow->progress()};
    if (job && job->hasError())
        return {job->errorMessage().value_or("Processing audio failed"), 0};
    for (const std::optional<ProgressText>& failure : {failed(sottovox), failed(whisperCpp), failed(apple)})
        if (failure)
            return *failure;
    return {};
}

template <typename Downloader>
ProgressText downloadProgress(const Downloader* downloader)
{
    if (!downloader)
        return {};
    if (downloader->isDownloading())
        return {withPercent("Downloading... ", downloader->progress()), downloader->progress()};
    if (downloader->hasError())
        return {downloader->errorMessage().value_or("Download failed"), 0};
    return {};
}

} // namespace JobProgressRules
