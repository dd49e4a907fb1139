/*
 * Turns sample buffers and audio files into one run of mono floats at the wanted rate, leaving the
 * mixing and resampling to MonoStreamConverter. A buffer is laid out as interleaved frames and
 * pushed in one piece, while a file is read and pushed block by block. Either way the order is
 * make, push, finish, with the output gathered in a single vector. The channel count picks the
 * method, and a failed step returns its error in place of the samples made so far.
 */
#include "AudioConverter.h"

#include "MonoStreamConverter.h"
#include "NumberText.h"

#include <audioio/AudioFile.h>

#include <cmath>

namespace marlowave {
namespace {

// The buffer's frames as one interleaved run.
std::vector<float> interleavedSamples(const AudioBuffer& buffer)
{
    // One channel reads the same in either layout, so only planar buffers with several channels
    // need rearranging.
    if (buffer.format.interleaved || buffer.format.channelCount == 1)
        return buffer.samples;
    std::vector<float> frames(static_cast<size_t>(buffer.frameLength * buffer.format.channelCount));
    // Planar stereo of three frames, L0 L1 L2 R0 R1 R2, becomes L0 R0 L1 R1 L2 R2.
    for (std::int64_t i = 0; i < buffer.frameLength; ++i) {
        for (int c = 0; c < buffer.format.channelCount; ++c)
            frames[static_cast<size_t>(i * buffer.format.channelCount + c)] = buffer.sample(i, c);
    }
    return frames;
}

// `count` is in frames, so `frames` must hold count × channels floats. push and finish return an
// optional error, so a true value from them means failure.
Result<std::vector<float>> convertStream(const float* frames, std::int64_t count, double inputRate, int channels,
                                         double outputRate, MonoStreamConverter::Method method)
{
    auto converter = MonoStreamConverter::make(inputRate, channels, outputRate, method, count);
    if (!converter)
        return converter.error();
    std::vector<float> out;
    // The expected output length plus 64 spare: 48000 frames from 48 kHz to 16 kHz reserve 16064.
    // This sets capacity only; the size is whatever the converter appends.
    out.reserve(static_cast<size_t>(std::ceil(static_cast<double>(count) * outputRate / inputRate)) + 64);
    if (auto failed = converter->push(frames, count, out))
        return *failed;
    if (auto failed = converter->finish(out))
        return *failed;
    return out;
}

// Keeps the split that convertBuffer makes, so a file and a buffer with the same channel count are
// resampled by the same method.
MonoStreamConverter::Method methodFor(int channels)
{
    return channels >= 3 ? MonoStreamConverter::Method::linear : MonoStreamConverter::Method::highQuality;
}

}

AudioConverter::AudioConverter(AudioFormat targetFormat) : m_logger("AudioConverter"), m_targetFormat(targetFormat)
{
}

Result<std::vector<float>> AudioConverter::resampleBuffer(const AudioBuffer& buffer) const
{
    // Has to come before the size check below, where a negative frameLength cast to size_t would
    // become a huge count. No frames is not an error and gives an empty result.
    if (buffer.frameLength <= 0 || buffer.samples.empty())
        return std::vector<float>{};
    // Frames the samples do not hold would be read past their end.
    if (buffer.format.channelCount < 1
        || buffer.samples.size() < static_cast<size_t>(buffer.frameLength) * static_cast<size_t>(buffer.format.channelCount))
        return Error{Error::Kind::audioConversion, "Audio buffer holds fewer samples than its frames need"};
    // The comparison includes the interleaved flag, so with the default target a 16 kHz mono
    // buffer marked interleaved goes through the converter too.
    if (!matchesTargetFormat(buffer.format))
        return convertBuffer(buffer, m_targetFormat);
    return std::vector<float>(buffer.samples.begin(), buffer.samples.begin() + buffer.frameLength);
}

Result<std::vector<float>> AudioConverter::convertBuffer(const AudioBuffer& buffer, const AudioFormat& format) const
{
    if (buffer.format.channelCount >= 3)
        return downmixAndResample(buffer, format);
    const std::vector<float> frames = interleavedSamples(buffer);
    auto out = convertStream(frames.data(), buffer.frameLength, buffer.format.sampleRate, buffer.format.channelCount,
                             format.sampleRate, MonoStreamConverter::Method::highQuality);
    // The level is tested first so that the text is not built for nothing, and the frame count is
    // tested because the ratio divides by it.
    if (out && AppLogger::isEnabled(AppLogger::Level::debug) && buffer.frameLength > 0)
        m_logger.debug("Audio conversion: " + std::to_string(buffer.frameLength) + " samples → " +
                       std::to_string(out->size()) + " samples, ratio: " +
                       shortestDecimal(static_cast<double>(out->size()) / static_cast<double>(buffer.frameLength)));
    return out;
}

Result<std::vector<float>> AudioConverter::downmixAndResample(const AudioBuffer& buffer, const AudioFormat& format) const
{
    if (buffer.samples.size() < static_cast<size_t>(buffer.frameLength * buffer.format.channelCount))
        return Error{Error::Kind::audioConversion, "Failed to create conversion buffer"};
    const std::vector<float> frames = interleavedSamples(buffer);
    auto out = convertStream(frames.data(), buffer.frameLength, buffer.format.sampleRate, buffer.format.channelCount,
                             format.sampleRate, MonoStreamConverter::Method::linear);
    if (out && buffer.format.sampleRate != format.sampleRate)
        m_logger.debug("Manual resampling: " + std::to_string(buffer.format.channelCount) + " channels → mono, " +
                       shortestDecimal(buffer.format.sampleRate) + "Hz → " + shortestDecimal(format.sampleRate) + "Hz");
    return out;
}

Result<std::vector<float>> AudioConverter::resampleAudioFile(const std::string& path) const
{
    auto file = audioio::AudioFile::open(path);
    if (!file)
        return Error{Error::Kind::audioConversion, file.error().message()};
    const int channels = file->channelCount();
    const double rate = file->sampleRate();
    const std::int64_t total = file->frameCount();
    if (channels == 1 && rate == m_targetFormat.sampleRate) {
        std::vector<float> samples(static_cast<size_t>(total));
        auto read = file->read(samples.data(), total);
        if (!read)
            return Error{Error::Kind::audioConversion, read.error().message()};
        // The read may deliver fewer frames than asked for, and the unfilled tail must not pass as
        // silence.
        samples.resize(static_cast<size_t>(read.value()));
        return samples;
    }
    auto converter = MonoStreamConverter::make(rate, channels, m_targetFormat.sampleRate, methodFor(channels), total);
    if (!converter)
        return converter.error();
    std::vector<float> out;
    out.reserve(static_cast<size_t>(std::ceil(static_cast<double>(total) * m_targetFormat.sampleRate / rate)) + 64);
    // Bounds the input held at once, whatever the file's length: with full reads, 150000 frames
    // arrive as 65536, 65536 and 18928.
    constexpr std::int64_t block = 65536;
    std::vector<float> frames(static_cast<size_t>(block * channels));
    for (std::int64_t done = 0; done < total;) {
        auto read = file->read(frames.data(), std::min(block, total - done));
        if (!read)
            return Error{Error::Kind::audioConversion, read.error().message()};
        // The file ended before its stated frame count; without this exit `done` would stand still
        // and the loop would not end.
        if (read.value() == 0)
            break;
        if (auto failed = converter->push(frames.data(), read.value(), out))
            return *failed;
        done += read.value();
    }
    if (auto failed = converter->finish(out))
        return *failed;
    if (channels >= 3 && rate != m_targetFormat.sampleRate)
        m_logger.debug("Manual resampling: " + std::to_string(channels) + " channels → mono, " + shortestDecimal(rate) +
                       "Hz → " + shortestDecimal(m_targetFormat.sampleRate) + "Hz");
    return out;
}

}
