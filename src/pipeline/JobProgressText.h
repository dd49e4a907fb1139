#pragma once

#include "pipeline/ProgressText.h"

class AppleTranscribeVM;
class MarlowaveTranscribeVM;
class SottovoxTranscribeVM;
class SubtitleReflowVM;
class TranscribeJobVM;
class WhisperCppTranscribeVM;
class YouTubeDownloadYTDLPVM;

// The status text and progress of a job's running or failed work, from whichever of its view models
// is busy or has failed; a missing view model is skipped.
ProgressText jobProgressText(const TranscribeJobVM* job, const SottovoxTranscribeVM* sottovox,
                             const MarlowaveTranscribeVM* marlowave, const WhisperCppTranscribeVM* whisperCpp,
                             const AppleTranscribeVM* apple, const SubtitleReflowVM* reflow);

// The status text and progress of a web-video job's download.
ProgressText downloadProgressText(const YouTubeDownloadYTDLPVM* downloader);
