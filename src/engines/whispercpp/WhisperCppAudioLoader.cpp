#include "engines/whispercpp/WhisperCppAudioLoader.h"

#include "engines/whispercpp/WhisperCppResampler.h"
#include "engines/whispercpp/WhisperCppWavReader.h"

#include <new>

namespace {

AppError loaderError(int code, const QString& message)
{
    return AppError{QStringLiteral("WhisperCppAudioLoader"), code, message, {}};
}

std::vector<float> toTargetFormat(const WhisperCppWavReader::Audio& audio, const std::vector<float>& samples)
{
    std::vector<float> mono = WhisperCppResampler::downmix(samples, audio.channels);
    if (audio.sampleRate == WhisperCppAudioLoader::sampleRate)
        return mono;
    const auto capacity = size_t(double(WhisperCppAudioLoader::sampleRate) / audio.sampleRate * double(mono.size()));
    return WhisperCppResampler::resample(mono, audio.sampleRate, WhisperCppAudioLoader::sampleRate, capacity);
}

}

Result<std::vector<float>> WhisperCppAudioLoader::loadAudioFile(const QString& path)
{
    Result<WhisperCppWavReader::Audio> file = WhisperCppWavReader::read(path);
    if (!file)
        return file.error();
    const WhisperCppWavReader::Audio& audio = file.value();
    if (!audio.isSupported())
        return loaderError(2002, QStringLiteral("Could not create audio converter"));
    try {
        return toTargetFormat(audio, audio.toFloat());
    } catch (const std::bad_alloc&) {
        return loaderError(2005, QStringLiteral("Could not allocate sample buffer"));
    }
}
