#pragma once

#include "model/Result.h"

#include <QString>

#include <functional>

class SpeakerDiarizationVM;
class TranscribeJob;

// Starts the diarisation of a job that has a transcript: its converted audio is read off the main thread
// and handed to the job's diarisation runner, whose state then tells how it went. The read belongs to the
// diarisation, not to its caller: it ends even when the caller is gone.
namespace JobDiarization {

// readFailed hears why the audio could not be read (the runner then stops processing); an error is
// returned, and nothing started, when the app's audio folder cannot be had.
Status start(const TranscribeJob& job, SpeakerDiarizationVM& diarization,
             std::function<void(const QString&)> readFailed);

} // namespace JobDiarization
