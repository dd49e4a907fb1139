/*
 * Forwards each static call to one AudioConverter, built on first use and kept for the rest of the
 * process. Because the calls all reach that same object through shared(), the answer of the ffmpeg
 * check carries over from one conversion to the next.
 */
#include "pipeline/AudioConversionService.h"

#include "pipeline/FFmpegLocator.h"

QPointer<AudioConversion> AudioConversionService::convertToWav(const QString& input, const QString& output,
                                                               AudioConversion::Progress progress,
                                                               AudioConversion::Completion completion)
{
    return shared().convertToWav(input, output, std::move(progress), std::move(completion));
}

bool AudioConversionService::checkFFmpegSupport()
{
    return shared().checkFFmpegSupport();
}

void AudioConversionService::checkFFmpegSupportInBackground()
{
    shared().checkFFmpegSupportInBackground();
}

AudioConverter& AudioConversionService::shared()
{
    static AudioConverter converter(&FFmpegLocator::locate);
    return converter;
}
