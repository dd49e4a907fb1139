/*
 * Ties the templated rules of JobProgressRules to the app's concrete view models, so callers need
 * only forward declarations and not the runners' headers. The pointers are passed on unchanged and
 * may be null; when nothing is busy and nothing has failed, the result is an empty text with
 * progress 0.
 */
#include "pipeline/JobProgressText.h"

#include "engines/runners/AppleTranscribeVM.h"
#include "engines/runners/MarlowaveTranscribeVM.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "engines/whispercpp/WhisperCppTranscribeVM.h"
#include "pipeline/JobProgressRules.h"
#include "pipeline/TranscribeJobVM.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"
#include "processing/SubtitleReflowVM.h"

ProgressText jobProgressText(const TranscribeJobVM* job, const SottovoxTranscribeVM* sottovox,
                             const MarlowaveTranscribeVM* marlowave, const WhisperCppTranscribeVM* whisperCpp,
                             const AppleTranscribeVM* apple, const SubtitleReflowVM* reflow)
{
    return JobProgressRules::jobProgress(job, sottovox, marlowave, whisperCpp, apple, reflow);
}

ProgressText downloadProgressText(const YouTubeDownloadYTDLPVM* downloader)
{
    return JobProgressRules::downloadProgress(downloader);
}
