/*
 * Opens a WAV file, checks that its format is supported and reads it block by block into one float
 * vector, resampling when the rate is not 16 kHz. Failures come back as a Result, including
 * running out of memory.
 */
#include "engines/whispercpp/WhisperCppAudioLoader.h"

#include "engines/whispercpp/WhisperCppResampler.h"
#include "engines/whispercpp/WhisperCppWavReader.h"

#include <new>
#include <optional>

namespace {

AppError loaderError(int code, const QString& message)
{
    return AppError{QStringLiteral("WhisperCppAudioLoader"), code, message, {}};
}

// Block by block into a vector sized once for the whole output, so the peak is the output and one block.
Result<std::vector<float>> readAll(WhisperCppWavReader& reader)
{
    const WavHeader& header = reader.header();
    const bool resampled = header.sampleRate != WhisperCppAudioLoader::sampleRate;
    // For example, 64000 frames at 32 kHz give 0.5 * 64000 = 32000 samples.
    const auto outputCount = size_t(resampled ? double(WhisperCppAudioLoader::sampleRate) / header.sampleRate
                                                    * double(header.frameCount())
                                              : double(header.frameCount()));
    std::optional<WhisperCppResampler> resampler;
    if (resampled)
        resampler.emplace(header.sampleRate, WhisperCppAudioLoader::sampleRate, outputCount);
    std::vector<float> samples;
    samples.reserve(outputCount);
    std::vector<float> block;
    block.reserve(size_t(WhisperCppWavReader::blockFrames));
    for (;;) {
        block.clear();
        // Blocks are appended, so a 16 kHz file goes straight into the output, while other rates
        // pass through the scratch block, which is cleared each round.
        const Result<bool> more = reader.readBlock(resampled ? block : samples);
        if (!more)
            return more.error();
        if (!more.value())
            break;
        if (resampler)
            resampler->push(block.data(), block.size(), samples);
    }
    // Must follow the last push and come before the return, as it completes the output.
    if (resampler)
        resampler->finish(samples);
    return samples;
}

}

Result<std::vector<float>> WhisperCppAudioLoader::loadAudioFile(const QString& path)
{
    WhisperCppWavReader reader(path);
    // A Status that tests true carries an error.
    if (Status failed = reader.open())
        return *failed;
    if (!reader.isSupported())
        return loaderError(2002, QStringLiteral("Could not create audio converter"));
    try {
        // The up-front reservation depends on the file's length, so a very long file can fail
        // here; it is reported as 2005.
        return readAll(reader);
    } catch (const std::bad_alloc&) {
        return loaderError(2005, QStringLiteral("Could not allocate sample buffer"));
    }
}
