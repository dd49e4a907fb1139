#pragma once

#include "pipeline/AudioConverter.h"

// The process-wide converter, with ffmpeg found by FFmpegLocator; whether ffmpeg works is decided by
// the first conversion of the process and kept until it ends.
class AudioConversionService {
public:
    static QPointer<AudioConversion> convertToWav(const QString& input, const QString& output,
                                                  AudioConversion::Progress progress,
                                                  AudioConversion::Completion completion);
    static bool checkFFmpegSupport();

private:
    static AudioConverter& shared();
};
