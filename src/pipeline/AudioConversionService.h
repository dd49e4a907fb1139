#pragma once

#include "pipeline/AudioConverter.h"

// The process-wide converter, with ffmpeg found by FFmpegLocator; whether ffmpeg works is decided once,
// by a check started at start-up (or else by the first conversion), and kept until the process ends.
class AudioConversionService {
public:
    static QPointer<AudioConversion> convertToWav(const QString& input, const QString& output,
                                                  AudioConversion::Progress progress,
                                                  AudioConversion::Completion completion);
    static bool checkFFmpegSupport();
    static void checkFFmpegSupportInBackground();

private:
    static AudioConverter& shared();
};
